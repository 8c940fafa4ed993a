// FocusRingStyle: only the focus mark changes. Like Fusion's, it shows once the focus has moved by
// the keyboard, not after a click, which shows where the focus went by itself.
#include "app/FocusRingStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <initializer_list>

#include "common/ScreenColours.h"

namespace tallykeep {
namespace {

// A little above the bound, so that the colour's 8-bit channels never round it below.
constexpr double wanted = FocusRingStyle::minimumContrast + 0.05;

constexpr qreal ringWidth = 2;

double leastContrast(const QColor& colour, std::initializer_list<QColor> backgrounds)
{
    double least = 21;
    for (const QColor& background : backgrounds) {
        least = std::min(least, ScreenColours::contrast(colour, background));
    }
    return least;
}

} // namespace

void FocusRingStyle::install()
{
    QStyle* current = QApplication::style();
    if (qobject_cast<FocusRingStyle*>(current)) {
        return;
    }
    // A fresh copy of the style to wrap: the application deletes the one it had.
    QApplication::setStyle(new FocusRingStyle(QStyleFactory::create(current->name())));
}

QColor FocusRingStyle::ringColour(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    const bool dark = window.lightnessF() < 0.5;
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    for (int step = 0; step < 40 && leastContrast(ring, { window, base, button }) < wanted;
         ++step) {
        ring = dark ? ring.lighter(110) : ring.darker(110);
    }
    if (leastContrast(ring, { window, base, button }) < wanted) {
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
    return ring;
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    if (element != PE_FrameFocusRect || !option->state.testFlag(State_KeyboardFocusChange)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(ringColour(option->palette), ringWidth));
    painter->setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2;
    painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 2, 2);
    painter->restore();
}

} // namespace tallykeep
