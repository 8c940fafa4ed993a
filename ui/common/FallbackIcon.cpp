// FallbackIcon: an icon engine that draws one glyph on a 24-unit grid, scaled to the size asked.
#include "common/FallbackIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <optional>

namespace tallykeep::FallbackIcon {
namespace {

// A new glyph needs a name in glyphNamed and a case in drawGlyph or drawSymbol. Both switches have
// a default, so a forgotten case compiles without a warning and the icon is blank.
enum class Glyph {
    add,
    import,
    keyboard,
    list,
    drive,
    trash,
    copy,
    people,
    computer,
    back,
    forward,
    refresh,
    addPerson,
    mail,
};

// The name must match an entry exactly, case included; otherwise the result is empty and named
// falls back to the theme.
std::optional<Glyph> glyphNamed(const QString& name)
{
    static const std::pair<const char*, Glyph> names[] = {
        { "list-add", Glyph::add },
        { "document-import", Glyph::import },
        { "input-keyboard", Glyph::keyboard },
        { "view-list-details", Glyph::list },
        { "drive-harddisk", Glyph::drive },
        { "edit-delete", Glyph::trash },
        { "edit-copy", Glyph::copy },
        { "system-users", Glyph::people },
        { "computer", Glyph::computer },
        { "go-previous", Glyph::back },
        { "go-next", Glyph::forward },
        { "view-refresh", Glyph::refresh },
        { "list-add-user", Glyph::addPerson },
        { "mail-send", Glyph::mail },
    };
    for (const auto& [text, glyph] : names) {
        if (name == QLatin1String(text)) {
            return glyph;
        }
    }
    return std::nullopt;
}

// A head and shoulders centred on x, the head's top at y.
void drawPerson(QPainter& painter, qreal x, qreal y, qreal scale)
{
    // At y 4 and scale 1 the head is centred at 7.5 and the shoulders end at 19; at y 7 and scale
    // 0.75 these are 9.625 and 18.25, so the smaller person stands nearly on the same line.
    painter.drawEllipse(QPointF(x, y + 3.5 * scale), 3.2 * scale, 3.2 * scale);
    QPainterPath shoulders;
    shoulders.moveTo(x - 6 * scale, y + 15 * scale);
    shoulders.cubicTo(
        x - 6 * scale, y + 9 * scale, x + 6 * scale, y + 9 * scale, x + 6 * scale, y + 15 * scale);
    painter.drawPath(shoulders);
}

// The direction follows from the two x values: a tip at 8 with its open side at 15 points left, a
// tip at 16 with its open side at 9 points right. The height is fixed, 5 to 19, centred on the
// grid's 12.
void drawChevron(QPainter& painter, qreal tipX, qreal openX)
{
    QPainterPath chevron;
    chevron.moveTo(openX, 5);
    chevron.lineTo(tipX, 12);
    chevron.lineTo(openX, 19);
    painter.drawPath(chevron);
}

// The symbols of the screens' buttons and links.
void drawSymbol(QPainter& painter, Glyph glyph)
{
    switch (glyph) {
    case Glyph::copy:
        painter.drawRoundedRect(QRectF(8.5, 3.5, 11, 13), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(4.5, 7.5, 11, 13), 1.5, 1.5);
        return;
    case Glyph::people:
        drawPerson(painter, 9, 4, 1.0);
        drawPerson(painter, 17, 7, 0.75);
        return;
    case Glyph::computer:
        painter.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        painter.drawLine(QPointF(12, 16), QPointF(12, 19.5));
        painter.drawLine(QPointF(8, 20), QPointF(16, 20));
        return;
    case Glyph::back:
        drawChevron(painter, 8, 15);
        return;
    case Glyph::forward:
        drawChevron(painter, 16, 9);
        return;
    case Glyph::refresh: {
        QPainterPath arc;
        // Qt counts angles anticlockwise from three o'clock. The arc runs from 60 to 340 degrees
        // and leaves a gap of 80 at the right, with the arrowhead at its start. Without arcMoveTo,
        // arcTo would first draw a line from the path's origin to the arc.
        arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        arc.arcTo(QRectF(5, 5, 14, 14), 60, 280);
        painter.drawPath(arc);
        QPainterPath head;
        head.moveTo(14, 3.5);
        head.lineTo(15.5, 6.5);
        head.lineTo(12.5, 8.5);
        painter.drawPath(head);
        return;
    }
    case Glyph::addPerson:
        drawPerson(painter, 9, 4, 1.0);
        // The plus is centred on (18.5, 9), to the right of the shoulders, which end at x 15.
        painter.drawLine(QPointF(18.5, 6), QPointF(18.5, 12));
        painter.drawLine(QPointF(15.5, 9), QPointF(21.5, 9));
        return;
    case Glyph::mail: {
        painter.drawRoundedRect(QRectF(3, 6, 18, 12), 1.5, 1.5);
        QPainterPath flap;
        flap.moveTo(3.5, 7);
        flap.lineTo(12, 13);
        flap.lineTo(20.5, 7);
        painter.drawPath(flap);
        return;
    }
    default:
        return;
    }
}

void drawGlyph(QPainter& painter, Glyph glyph)
{
    switch (glyph) {
    case Glyph::add:
        painter.drawLine(QPointF(12, 4), QPointF(12, 20));
        painter.drawLine(QPointF(4, 12), QPointF(20, 12));
        return;
    case Glyph::import: {
        painter.drawLine(QPointF(12, 3), QPointF(12, 15));
        QPainterPath head;
        // The head's tip is the shaft's lower end, (12, 15), so the two must move together.
        head.moveTo(7, 10);
        head.lineTo(12, 15);
        head.lineTo(17, 10);
        painter.drawPath(head);
        QPainterPath tray;
        tray.moveTo(4, 14);
        tray.lineTo(4, 20);
        tray.lineTo(20, 20);
        tray.lineTo(20, 14);
        painter.drawPath(tray);
        return;
    }
    case Glyph::keyboard:
        painter.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 2, 2);
        // Keys at x 6, 10, 14 and 18. A point drawn with the round pen of paint is a dot two units
        // wide.
        for (int column = 0; column < 4; ++column) {
            painter.drawPoint(QPointF(6 + column * 4, 10));
        }
        painter.drawLine(QPointF(8, 14), QPointF(16, 14));
        return;
    case Glyph::list:
        for (int line = 0; line < 3; ++line) {
            // Rows at 6, 12 and 18, evenly spaced about the middle of the grid.
            const qreal y = 6 + line * 6;
            painter.drawPoint(QPointF(4.5, y));
            painter.drawLine(QPointF(8, y), QPointF(20, y));
        }
        return;
    case Glyph::drive:
        painter.drawRoundedRect(QRectF(3.5, 7.5, 17, 10), 2, 2);
        painter.drawPoint(QPointF(16.5, 12.5));
        painter.drawLine(QPointF(6.5, 12.5), QPointF(12, 12.5));
        return;
    case Glyph::trash: {
        painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        painter.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 4));
        painter.drawLine(QPointF(9.5, 4), QPointF(14.5, 4));
        painter.drawLine(QPointF(14.5, 4), QPointF(14.5, 6.5));
        QPainterPath bin;
        bin.moveTo(6, 6.5);
        bin.lineTo(7, 20);
        bin.lineTo(17, 20);
        bin.lineTo(18, 6.5);
        painter.drawPath(bin);
        return;
    }
    default:
        // Glyphs without a case here are drawn by drawSymbol, which draws nothing for one it
        // doesn't know either.
        drawSymbol(painter, glyph);
        return;
    }
}

// Holds only the glyph and draws it anew for each request, so no size or colour is stored. pixmap
// goes through paint, which keeps both ways of showing the icon alike.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(Glyph glyph)
        : m_glyph(glyph)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at each paint, so a changed palette shows the next time the icon is drawn.
        const QPalette palette = QGuiApplication::palette();
        QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal, QPalette::WindowText);
        // Selected icons lie on the highlight, where the window's text colour could be hard to
        // see.
        if (mode == QIcon::Selected) {
            colour = palette.color(QPalette::HighlightedText);
        }
        // The painter belongs to the caller: its transform, pen, brush and hints must come back
        // unchanged.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The largest centred square keeps the glyph's proportions: in a rectangle of 40 by 24 the
        // side is 24 and the drawing starts 8 from the left.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(
            rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        // Scaling comes after the translation, whose offsets are in the caller's units. The pen
        // scales too: its width of 2 becomes 4 at a side of 48.
        painter->scale(side / 24.0, side / 24.0);
        QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        // Open paths such as the shoulders and chevrons would be filled with any brush the caller
        // had set.
        painter->setBrush(Qt::NoBrush);
        drawGlyph(*painter, m_glyph);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        // A new pixmap's contents are undefined until filled; transparency lets the background
        // show around the strokes.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    // The copy is a separate engine that its caller owns, as QIconEngine requires.
    QIconEngine* clone() const override { return new GlyphEngine(m_glyph); }
    QString key() const override { return QStringLiteral("TallykeepGlyph"); }

private:
    Glyph m_glyph;
};

} // namespace

QIcon named(const QString& themeName)
{
    // The theme's icon comes first; our drawing is used only for a name the theme lacks.
    if (QIcon::hasThemeIcon(themeName)) {
        return QIcon::fromTheme(themeName);
    }
    if (const std::optional<Glyph> glyph = glyphNamed(themeName)) {
        // The icon owns its engine.
        return QIcon(new GlyphEngine(*glyph));
    }
    return QIcon::fromTheme(themeName);
}

} // namespace tallykeep::FallbackIcon
