// SeenColour: a colour as the eye meets it on the screen, for the contrast checks of the screens'
// texts. A translucent text colour is seen blended over what is behind it.
#pragma once

#include <QColor>

namespace tallykeep {

inline QColor seenOver(const QColor& colour, const QColor& behind)
{
    const double alpha = colour.alphaF();
    return QColor::fromRgbF(static_cast<float>(colour.redF() * alpha + behind.redF() * (1 - alpha)),
        static_cast<float>(colour.greenF() * alpha + behind.greenF() * (1 - alpha)),
        static_cast<float>(colour.blueF() * alpha + behind.blueF() * (1 - alpha)));
}

} // namespace tallykeep
