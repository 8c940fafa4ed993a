// FocusRingStyle: the application's style with a focus ring that can be seen. Fusion marks a
// focused tool button, list row or check box with a pale translucent box that stands out from the
// background by far less than the 3:1 a keyboard user needs to find the focus, and a toolbar's
// button looks all but the same focused and not. This style draws that mark as a solid ring in the
// desktop's highlight colour, made dark or light enough to stand out; everything else is the
// style it wraps.
#pragma once

#include <QProxyStyle>

namespace tallykeep {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT

public:
    // The least contrast of the ring against the backgrounds it is drawn on.
    static constexpr double minimumContrast = 3.0;

    // Makes the application's style a FocusRingStyle over the style it had; once, however often
    // it is called.
    static void install();

    // The highlight colour, darker (or, on a dark background, lighter) until it keeps the least
    // contrast against the window, base and button colours.
    static QColor ringColour(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
};

} // namespace tallykeep
