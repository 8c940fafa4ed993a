// ScreenColours: relative luminance as WCAG 2 defines it; the colours are searched in small steps
// from the look wanted towards more contrast, so the first that passes is the softest that does.
#include "common/ScreenColours.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace tallykeep::ScreenColours {
namespace {

// A little above the bound, so that rounding in the colour's 8-bit channels never drops below it.
constexpr double wanted = minimumContrast + 0.05;

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF())
        + 0.0722 * channel(rgb.blueF());
}

double leastContrast(const QColor& colour, std::initializer_list<QColor> backgrounds)
{
    double least = 21;
    for (const QColor& background : backgrounds) {
        least = std::min(least, contrast(colour, background));
    }
    return least;
}

QColor blend(const QColor& from, const QColor& to, double share)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// Keeps a widget's foreground in the colour the palette gives, now and after a palette change.
class Painter final : public QObject {
public:
    Painter(QWidget* widget, std::function<QColor(const QPalette&)> colour)
        : QObject(widget)
        , m_widget(widget)
        , m_colour(std::move(colour))
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::ApplicationPaletteChange) {
            apply();
        }
        return false;
    }

private:
    void apply()
    {
        // The desktop's palette, not the widget's: that one holds the colour set last time.
        const QColor colour = m_colour(QApplication::palette(m_widget));
        QPalette palette = m_widget->palette();
        for (const auto group : { QPalette::Active, QPalette::Inactive }) {
            for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
                palette.setColor(group, role, colour);
            }
        }
        m_widget->setPalette(palette);
    }

    QWidget* m_widget;
    std::function<QColor(const QPalette&)> m_colour;
};

} // namespace

double contrast(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor secondaryText(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // Halfway to the window colour at most; nearer the text colour while the contrast asks.
    for (int step = 50; step > 0; step -= 2) {
        const QColor candidate = blend(text, window, step / 100.0);
        if (leastContrast(candidate, { window, base }) >= wanted) {
            return candidate;
        }
    }
    return text;
}

QColor errorText(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    const bool dark = luminance(window) < 0.18;
    // A saturated red made darker on a light background, lighter on a dark one.
    for (int step = 0; step <= 100; step += 2) {
        const int lightness = dark ? 128 + step : 128 - step;
        const QColor candidate = QColor::fromHsl(0, 230, std::clamp(lightness, 0, 255));
        if (leastContrast(candidate, { window, base, button }) >= wanted) {
            return candidate;
        }
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

void makeSecondary(QWidget* widget)
{
    new Painter(widget, &secondaryText);
}

void makeError(QWidget* widget)
{
    new Painter(widget, &errorText);
}

} // namespace tallykeep::ScreenColours
