// CodeText: a frameless scroll area around the code's label; its height is the label's, plus the
// scroll bar's while a line is wider than the row. A wrapped code's lines are joined by line
// breaks of the label's own, so every way of copying from the label (SecretSelection) takes them
// out again.
#include "kit/CodeText.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "common/ScreenRows.h"
#include "kit/SecretSelection.h"

namespace tallykeep {
namespace {

// The smallest a code is drawn, against the body size: still easy to read and to copy by hand.
constexpr qreal smallestScale = 0.8;
// What joins a code's groups; a wrapped line ends with it, so the lines joined are the code.
constexpr QLatin1Char groupSeparator('-');

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\n'));
    text.remove(QChar::ParagraphSeparator);
    text.remove(QChar::LineSeparator);
    return text;
}

// The code's groups, each with the separator that follows it.
QStringList groupsOf(const QString& code)
{
    QStringList groups = code.split(groupSeparator);
    for (qsizetype index = 0; index + 1 < groups.size(); ++index) {
        groups[index] += groupSeparator;
    }
    return groups;
}

// As many whole groups on each line as fit the width; a group wider than the width still gets a
// line of its own, never a break inside it.
QString wrapped(const QString& code, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString line;
    for (const QString& group : groupsOf(code)) {
        if (!line.isEmpty() && metrics.horizontalAdvance(line + group) > width) {
            lines << line;
            line.clear();
        }
        line += group;
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

CodeText::CodeText(const QString& labelName, Overflow overflow, QWidget* parent)
    : QScrollArea(parent)
    , m_overflow(overflow)
{
    setObjectName(labelName + QStringLiteral("Row"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ScreenRows::makeMonospaced(m_label);
    m_label->setObjectName(labelName);
    m_selection = new SecretSelection(m_label, withoutLineBreaks);
    m_label->setAutoFillBackground(false);
    m_font = m_label->font();
    setWidget(m_label);
    setFixedHeight(neededHeight());
}

void CodeText::setText(const QString& text)
{
    m_text = text;
    fit();
    updateGeometry();
}

QString CodeText::text() const
{
    return m_text;
}

void CodeText::setSecret(SecretPasteboard& pasteboard, std::chrono::seconds lifetime)
{
    m_selection->setSecret(pasteboard, lifetime);
}

QSize CodeText::sizeHint() const
{
    return { m_label->sizeHint().width(), neededHeight() };
}

QSize CodeText::minimumSizeHint() const
{
    if (m_overflow == Overflow::scrolls) {
        return { 0, neededHeight() };
    }
    // The widest group: narrower than that, even a wrapped code has to scroll.
    const QFontMetrics metrics(m_font);
    int widest = 0;
    for (const QString& group : groupsOf(m_text)) {
        widest = std::max(widest, metrics.horizontalAdvance(group));
    }
    return { widest + labelMargins(), neededHeight() };
}

void CodeText::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

int CodeText::labelMargins() const
{
    return m_label->contentsMargins().left() + m_label->contentsMargins().right()
        + 2 * m_label->margin();
}

void CodeText::fit()
{
    QFont font = m_font;
    QString shown = m_text;
    const int margins = labelMargins();
    const int available = width() - margins;
    const int natural = QFontMetrics(m_font).horizontalAdvance(m_text);
    if (natural > available && available > 0) {
        // A little under the exact ratio: glyph widths do not scale quite linearly.
        const qreal scale = std::max(smallestScale, 0.97 * available / natural);
        font.setPointSizeF(m_font.pointSizeF() * scale);
        if (m_overflow == Overflow::wraps
            && QFontMetrics(font).horizontalAdvance(m_text) > available) {
            font = m_font;
            shown = wrapped(m_text, QFontMetrics(m_font), available);
        }
    }
    if (font != m_label->font() || shown != m_label->text()) {
        m_label->setFont(font);
        m_label->setText(shown);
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
