// FocusRingStyle: the application's style with one focus mark for every control. Fusion marks the
// focus in as many ways as it has controls, most of them faint: a 1 px outline on a button, the
// same outline on a default button that has no focus at all, a pale translucent box inside a tool
// button (under its menu arrow) or a list's row, nothing on a list itself, and on buttons, boxes
// and lists only once the focus has moved by the keyboard. This style takes all of those away and
// draws one mark in their place: a solid ring round the edge of the focused control, whatever its
// kind and however the focus got there, in the desktop's highlight colour made dark or light
// enough to stand out. A control keeps its contents clear of the ring; everything else is the
// style it wraps.
#pragma once

#include <QProxyStyle>

namespace tallykeep {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT

public:
    // The least contrast of the ring against the backgrounds it is drawn on.
    static constexpr double minimumContrast = 3.0;
    // The ring's width, and the room a control keeps between the ring and what it shows.
    static constexpr int ringWidth = 2;
    static constexpr int ringClearance = ringWidth + 2;

    // Makes the application's style a FocusRingStyle over the style it had; once, however often
    // it is called.
    static void install();

    // The highlight colour, darker (or, on a dark background, lighter) until it keeps the least
    // contrast against the window, base and button colours and the controls' outlines.
    static QColor ringColour(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
        QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget) const override;
    QRect subElementRect(
        SubElement element, const QStyleOption* option, const QWidget* widget) const override;

private:
    using QProxyStyle::QProxyStyle;
};

} // namespace tallykeep
