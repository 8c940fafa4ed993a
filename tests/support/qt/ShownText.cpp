// ShownText: see the header.
#include "ShownText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace tallykeep {
namespace {

// Advances of one fixed-pitch font agree to the unit of its outlines; hinting moves none of them.
constexpr qreal advanceTolerance = 0.01;

// Names the widget in failure messages: its object name, or its class when none is set.
std::string describe(const QWidget& widget)
{
    return widget.objectName().isEmpty() ? widget.metaObject()->className()
                                         : widget.objectName().toStdString();
}

std::string sizeOf(const QRect& rect)
{
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// What the viewport cuts off sideways, its scroll area's bar reaches.
bool scrolledTo(const QWidget& outer, const QRect& within, Sideways sideways)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(outer.parentWidget());
    // The area counts only when outer is its viewport, as its other children do not scroll. Text
    // cut at the top or bottom is refused here, because a horizontal bar cannot bring it back.
    if (sideways != Sideways::scrolls || area == nullptr || area->viewport() != &outer
        || within.top() < 0 || within.bottom() > outer.rect().bottom()) {
        return false;
    }
    const QScrollBar* bar = area->horizontalScrollBar();
    // The overhang on both sides, each zero where the text stays inside. In a viewport 100 px wide
    // (0 to 99), text from 20 to 149 is cut by 50 on the right and 0 on the left, so the bar needs
    // a range of at least 50.
    const int cut = std::max(0, within.right() - outer.rect().right())
        + std::max(0, outer.rect().left() - within.left());
    // The bar's range is compared, not its present value, so the text passes wherever the bar
    // stands. isVisibleTo also holds for a bar in a window that is not shown yet.
    return bar->isVisibleTo(area) && bar->maximum() - bar->minimum() >= cut;
}

// No widget around the label, up to its window, cuts off any of the text drawn in the label's
// rectangle, unless it may scroll sideways and a scroll bar reaches what is cut.
::testing::AssertionResult shownWhole(const QLabel& label, QRect drawn, Sideways sideways)
{
    for (const QWidget* outer = label.parentWidget(); outer != nullptr;
         outer = outer->parentWidget()) {
        // Mapped from the label again for each ancestor, so the offsets of all the layers between
        // them are included.
        const QRect within(label.mapTo(outer, drawn.topLeft()), drawn.size());
        if (!outer->rect().contains(within)) {
            if (!scrolledTo(*outer, within, sideways)) {
                return ::testing::AssertionFailure()
                    << describe(label) << "'s text (" << sizeOf(within) << " at " << within.x()
                    << ',' << within.y() << ") is cut by " << describe(*outer) << " ("
                    << sizeOf(outer->rect()) << ')';
            }
            // Further out, what the viewport shows of it.
            drawn &= QRect(label.mapFrom(outer, QPoint(0, 0)), outer->size());
        }
        // A dialog can have a parent widget without being drawn inside it, so the walk ends at the
        // first window.
        if (outer->isWindow()) {
            break;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult monospacedAsSeen(const QLabel& label, const QString& alphabet)
{
    // Fractional metrics, because whole pixels could round away a small difference between two
    // advances.
    const QFontMetricsF metrics(label.font());
    // The line breaks of a wrapped code are not characters of it.
    const QString characters
        = QString(label.text()).remove(QLatin1Char('\n')) + alphabet + QStringLiteral("Wi1-");
    const qreal expected = metrics.horizontalAdvance(QLatin1Char('W'));
    for (const QChar character : characters) {
        // Each character is measured alone, so kerning between neighbours plays no part. With 'W'
        // at 8.00, an advance of 8.005 passes and one of 3.6 fails.
        const qreal advance = metrics.horizontalAdvance(character);
        if (std::abs(advance - expected) > advanceTolerance) {
            return ::testing::AssertionFailure()
                << describe(label) << " in " << label.font().family().toStdString() << ": '"
                << QString(character).toStdString() << "' advances " << advance << ", 'W' "
                << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wholeOnOneLine(
    const QLabel& label, const QString& text, Sideways sideways)
{
    // Compared before anything is measured: a text that was shortened or broken into lines before
    // it was set would fit, yet not be the whole text.
    if (label.text() != text) {
        return ::testing::AssertionFailure()
            << describe(label) << " shows \"" << label.text().toStdString() << "\", not \""
            << text.toStdString() << '"';
    }
    if (label.wordWrap()) {
        return ::testing::AssertionFailure() << describe(label) << " wraps its words";
    }
    const QFontMetrics metrics(label.font());
    // Allows spare height, but not enough for a second line. With a font height of 16, a label of
    // 31 px passes and one of 32 px fails.
    if (label.height() >= 2 * metrics.height()) {
        return ::testing::AssertionFailure() << describe(label) << " is " << label.height()
                                             << " px high, two lines are " << 2 * metrics.height();
    }
    // The text as drawn: as wide as its advance, where the label's alignment puts it.
    const QRect contents = label.contentsRect().marginsRemoved(
        QMargins(label.margin(), label.margin(), label.margin(), label.margin()));
    const int advance = metrics.horizontalAdvance(text);
    // shownWhole starts at the label's parent, so a label too narrow for its own text has to be
    // caught here.
    if (contents.width() < advance) {
        return ::testing::AssertionFailure() << describe(label) << " is " << contents.width()
                                             << " px wide inside, its text " << advance << " px";
    }
    // Right-aligned in contents 200 px wide, a text of 120 px starts 80 px in; a right-to-left
    // layout mirrors left and right. The rectangle takes the full height of the contents, so all
    // of that height must be in view, not just the glyphs.
    const QRect drawn = QStyle::alignedRect(
        label.layoutDirection(), label.alignment(), QSize(advance, contents.height()), contents);
    return shownWhole(label, drawn, sideways);
}

::testing::AssertionResult wrappedBetweenGroups(
    const QLabel& label, const QString& text, QChar separator)
{
    // The lines are joined with nothing between them, so a break may neither add nor drop a
    // character, and the separator has to stay at the end of its line: "AB-" and "CD" give
    // "AB-CD".
    const QStringList lines = label.text().split(QLatin1Char('\n'));
    if (lines.join(QString()) != text) {
        return ::testing::AssertionFailure()
            << describe(label) << " shows \"" << label.text().toStdString() << "\", not \""
            << text.toStdString() << "\" in lines";
    }
    // With word wrap on, QLabel may break lines that text() does not show, and the check of the
    // groups below would miss them.
    if (label.wordWrap()) {
        return ::testing::AssertionFailure()
            << describe(label) << " wraps its words, wherever they break";
    }
    for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
        if (!lines[index].endsWith(separator)) {
            return ::testing::AssertionFailure()
                << describe(label) << " breaks a group: line " << index + 1 << " is \""
                << lines[index].toStdString() << '"';
        }
    }
    const QFontMetrics metrics(label.font());
    // Without flags, size follows the line breaks: it gives the width of the widest line and the
    // height of all lines together.
    const QSize block = metrics.size(0, label.text());
    const QRect contents = label.contentsRect().marginsRemoved(
        QMargins(label.margin(), label.margin(), label.margin(), label.margin()));
    if (contents.width() < block.width() || contents.height() < block.height()) {
        return ::testing::AssertionFailure()
            << describe(label) << " is " << sizeOf(contents) << " inside, its lines need "
            << block.width() << 'x' << block.height();
    }
    const QRect drawn
        = QStyle::alignedRect(label.layoutDirection(), label.alignment(), block, contents);
    // With fits, a sideways cut fails even where a scroll bar would reach it: text already broken
    // into lines must show without scrolling.
    return shownWhole(label, drawn, Sideways::fits);
}

::testing::AssertionResult placeholderShowsWhole(const QLineEdit& field)
{
    // A field without a placeholder says nothing of what goes in it; nothing shows whole there.
    if (field.placeholderText().isEmpty()) {
        return ::testing::AssertionFailure() << describe(field) << " has no placeholder";
    }
    // The text area as QLineEdit lays it out: its frame, the style's margins and its own.
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    // The style takes the frame's width from the option, so a field without a frame has to pass 0
    // or its text area would come out too narrow.
    option.lineWidth = field.hasFrame()
        ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
        : 0;
    const QRect area = field.style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, &field)
                           .marginsRemoved(field.textMargins());
    // QLineEdit keeps two pixels a side free of text.
    const int width = area.width() - 4;
    // An area of 150 px leaves 146 for text: a placeholder of 146 px passes and one of 147 px
    // fails.
    const int needed = QFontMetrics(field.font()).horizontalAdvance(field.placeholderText());
    if (width < needed) {
        return ::testing::AssertionFailure()
            << describe(field) << " shows " << width << " px of text, its placeholder \""
            << field.placeholderText().toStdString() << "\" needs " << needed;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult inView(const QWidget& widget)
{
    // False as well when an ancestor is hidden or the window was never shown, so a test has to
    // show the window first.
    if (!widget.isVisible()) {
        return ::testing::AssertionFailure() << describe(widget) << " is hidden";
    }
    const QWidget* window = widget.window();
    // The whole rectangle has to lie inside; a widget that is partly in the window fails.
    if (!window->rect().contains(QRect(widget.mapTo(window, QPoint(0, 0)), widget.size()))) {
        return ::testing::AssertionFailure() << describe(widget) << " is outside the window";
    }
    // Goes on past the first scroll area, because areas can be nested and a widget in view in the
    // inner one may be scrolled out of the outer one.
    for (const QWidget* above = widget.parentWidget(); above != nullptr;
         above = above->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(above);
        // A widget that belongs to the area but not to its viewport, such as a scroll bar, does
        // not move with the contents, so this area has no say about it.
        if (area == nullptr || !area->viewport()->isAncestorOf(&widget)) {
            continue;
        }
        // Scrolling moves the contents within the viewport, so the mapped position already
        // includes how far the area is scrolled.
        const QRect place(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
        if (!area->viewport()->rect().contains(place)) {
            return ::testing::AssertionFailure()
                << describe(widget) << " is scrolled out of " << describe(*area);
        }
        // A form's status rows may stand over the end of its view (found by name: the support
        // library knows no screen's classes).
        const auto* status = area->viewport()->findChild<const QWidget*>(
            QStringLiteral("formStatusRows"), Qt::FindDirectChildrenOnly);
        // Hidden rows cover nothing, and a widget inside the rows is not covered by them. The rows
        // are a direct child of the viewport, so their geometry is in the same coordinates as
        // place; an overlap of one pixel is enough to fail.
        if (status != nullptr && status->isVisible() && !status->isAncestorOf(&widget)
            && status->geometry().intersects(place)) {
            return ::testing::AssertionFailure()
                << describe(widget) << " is under the status rows of " << describe(*area);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace tallykeep
