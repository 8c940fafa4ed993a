// WrappingLabel: QLabel wraps only between words, so the break places are zero-width spaces
// (WrappedText); its copies and selection go through a SecretSelection, since QLabel's own would
// carry them along.
#include "kit/WrappingLabel.h"

#include "common/IsolatedText.h"
#include "common/WrappedText.h"
#include "kit/SecretSelection.h"

namespace tallykeep {

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Idle until a screen makes the label selectable.
    new SecretSelection(this, asWritten);
}

void WrappingLabel::setFullText(const QString& text)
{
    m_fullText = text;
    const QString shown = WrappedText::breakable(text);
    setText(shown);
    setToolTip(shown == text ? QString() : text);
    setAccessibleName(asWritten(text));
}

QString WrappingLabel::asWritten(const QString& shown)
{
    QString text = withoutIsolates(shown);
    text.remove(QChar(0x200B));
    return text;
}

} // namespace tallykeep
