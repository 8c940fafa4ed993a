// WrappingLabel: QLabel wraps only between words, so the break places are zero-width spaces
// (WrappedText); its copies and selection go through a SecretSelection, since QLabel's own would
// carry them along.
#include "kit/WrappingLabel.h"

#include "common/IsolatedText.h"
#include "common/OneLineText.h"
#include "common/WrappedText.h"
#include "kit/SecretSelection.h"

namespace tallykeep {

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Idle until a screen makes the label selectable.
    new SecretSelection(
        this, [this](const QString& selected) { return selectionAsWritten(selected); });
}

void WrappingLabel::setFullText(const QString& text)
{
    m_name.reset();
    m_fullText = text;
    const QString shown = WrappedText::breakable(text);
    setText(shown);
    setToolTip(shown == text ? QString() : text);
    setAccessibleName(asWritten(text));
}

void WrappingLabel::setName(const QString& name)
{
    setFullText(isolated(name));
    m_name = name;
}

QString WrappingLabel::selectionAsWritten(const QString& selected) const
{
    if (!m_name || !hasSelectedText()) {
        return asWritten(selected);
    }
    // Every character of the name as shown, without the marks, stands for one of the name's, or
    // for both of a CR LF.
    const qsizetype from = asWritten(text().left(selectionStart())).size();
    return OneLineText::written(asWritten(*m_name), from, asWritten(selected).size());
}

QString WrappingLabel::asWritten(const QString& shown)
{
    QString text = withoutIsolates(shown);
    text.remove(QChar(0x200B));
    return text;
}

} // namespace tallykeep
