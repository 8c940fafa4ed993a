// WrappingLabel: QLabel wraps only between words, so the break places are zero-width spaces
// (WrappedText); copying is ours, since QLabel's own copy would carry them along.
#include "kit/WrappingLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include "common/WrappedText.h"

namespace tallykeep {

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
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
    QString text = shown;
    text.remove(QChar(0x200B));
    text.remove(QChar(0x2068));
    text.remove(QChar(0x2069));
    return text;
}

void WrappingLabel::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy && hasSelectedText()) {
        copySelection();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void WrappingLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
    copy->setEnabled(hasSelectedText());
    menu.addAction(
        QStringLiteral("Select All"), this, [this] { setSelection(0, int(text().size())); });
    menu.exec(event->globalPos());
}

void WrappingLabel::copySelection() const
{
    QGuiApplication::clipboard()->setText(asWritten(selectedText()));
}

} // namespace tallykeep
