// CodeText: a frameless scroll area around a one-line label; its height is the line's, plus the
// scroll bar's while the line is wider than the row.
#include "kit/CodeText.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "common/ScreenRows.h"

namespace tallykeep {
namespace {

// The smallest a code is drawn, against the body size: still easy to read and to copy by hand.
constexpr qreal smallestScale = 0.8;

} // namespace

CodeText::CodeText(const QString& labelName, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(labelName + QStringLiteral("Row"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_label = ScreenRows::monospaced();
    m_label->setObjectName(labelName);
    m_label->setAutoFillBackground(false);
    m_font = m_label->font();
    setWidget(m_label);
    setFixedHeight(neededHeight());
}

void CodeText::setText(const QString& text)
{
    m_label->setText(text);
    fit();
    updateGeometry();
}

QString CodeText::text() const
{
    return m_label->text();
}

QSize CodeText::sizeHint() const
{
    return { m_label->sizeHint().width(), neededHeight() };
}

QSize CodeText::minimumSizeHint() const
{
    return { 0, neededHeight() };
}

void CodeText::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

void CodeText::fit()
{
    QFont font = m_font;
    const int margins = m_label->contentsMargins().left() + m_label->contentsMargins().right()
        + 2 * m_label->margin();
    const int natural = QFontMetrics(m_font).horizontalAdvance(m_label->text()) + margins;
    if (natural > width() && width() > 0) {
        // A little under the exact ratio: glyph widths do not scale quite linearly.
        const qreal scale = std::max(smallestScale, 0.97 * width() / natural);
        font.setPointSizeF(m_font.pointSizeF() * scale);
    }
    if (font != m_label->font()) {
        m_label->setFont(font);
        m_label->adjustSize();
    }
    const int height = neededHeight();
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

int CodeText::neededHeight() const
{
    const bool scrolls = m_label->sizeHint().width() > width();
    return m_label->sizeHint().height()
        + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
}

} // namespace tallykeep
