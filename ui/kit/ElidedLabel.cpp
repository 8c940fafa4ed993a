// ElidedLabel: QLabel keeps the text; only the drawing is elided.
#include "kit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace tallykeep {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text)
{
    // A new text need not resize the label, so the tooltip is brought up to date here and not only
    // in resizeEvent().
    setText(text);
    updateToolTip();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for an ellipsis and little else.
    const QSize full = QLabel::minimumSizeHint();
    // A short text keeps its own smaller minimum. If "M…" is 20 wide, a text of 300 may shrink to
    // 40, while one of 25 stays at 25.
    return { std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) * 2),
        full.height() };
}

QString ElidedLabel::shownText() const
{
    // A text that fits comes back unchanged, which updateToolTip() relies on to tell whether
    // anything was cut.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
        palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    setToolTip(shownText() == text() ? QString() : text());
}

} // namespace tallykeep
