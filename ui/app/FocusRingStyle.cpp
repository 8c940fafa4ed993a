// FocusRingStyle: the wrapped style draws every control without its own focus marks (the focus
// state is taken out of what it is given); the ring is then drawn on top, at the control's edge,
// by the element that draws the whole control or its outline. A focus rectangle asked for in any
// other way (a button styled by a style sheet, a control this program does not use) becomes the
// ring too.
#include "app/FocusRingStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <algorithm>
#include <initializer_list>

#include "common/ScreenColours.h"

namespace tallykeep {
namespace {

// A little above the bound, so that the colour's 8-bit channels never round it below.
constexpr double wanted = FocusRingStyle::minimumContrast + 0.05;
// How much of the highlight colour tints a default button: enough to tell it from the others,
// far too little to be taken for the ring.
constexpr double defaultTint = 0.12;

double leastContrast(const QColor& colour, std::initializer_list<QColor> backgrounds)
{
    double least = 21;
    for (const QColor& background : backgrounds) {
        least = std::min(least, ScreenColours::contrast(colour, background));
    }
    return least;
}

QColor mixed(const QColor& base, const QColor& tint, double share)
{
    const auto channel
        = [share](int from, int to) { return static_cast<int>(from + (to - from) * share + 0.5); };
    return QColor(channel(base.red(), tint.red()), channel(base.green(), tint.green()),
        channel(base.blue(), tint.blue()));
}

// Square and unblended, so that every pixel of it has the ring's full contrast.
void drawRing(QPainter* painter, const QRect& rect, const QPalette& palette)
{
    constexpr int width = FocusRingStyle::ringWidth;
    if (rect.width() <= 2 * width || rect.height() <= 2 * width) {
        return;
    }
    const QColor colour = FocusRingStyle::ringColour(palette);
    painter->save();
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), width), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom() + 1 - width, rect.width(), width), colour);
    painter->fillRect(QRect(rect.left(), rect.top(), width, rect.height()), colour);
    painter->fillRect(QRect(rect.right() + 1 - width, rect.top(), width, rect.height()), colour);
    painter->restore();
}

// Lists and text areas: scroll areas that are controls themselves, ringed at their frame.
bool isFramedControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

bool isCheckable(QStyle::ContentsType type)
{
    return type == QStyle::CT_CheckBox || type == QStyle::CT_RadioButton;
}

// A tool button whose menu is shown by a small arrow inside it, rather than a button of its own.
bool hasMenuArrow(const QStyleOptionToolButton& tool)
{
    return tool.features.testFlag(QStyleOptionToolButton::HasMenu)
        && !tool.features.testFlag(QStyleOptionToolButton::MenuButtonPopup);
}

// The same option, whatever its kind, without the focus.
template <class Option> Option withoutFocus(const Option& option)
{
    Option copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    return copy;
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
    // The ring covers the controls' outlines too, which the wrapped style draws this dark.
    const QColor outline = window.darker(140);
    const bool dark = window.lightnessF() < 0.5;
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    for (int step = 0; step < 40 && leastContrast(ring, { window, base, button, outline }) < wanted;
         ++step) {
        ring = dark ? ring.lighter(110) : ring.darker(110);
    }
    if (leastContrast(ring, { window, base, button, outline }) < wanted) {
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
    return ring;
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    const bool focused = option->state.testFlag(State_HasFocus);
    switch (element) {
    case PE_FrameFocusRect:
        // A list's focus is its frame's; the rows' own marks would be a second one.
        if (isFramedControl(widget)) {
            return;
        }
        // A button asks for it inside its padding, where it would touch the label: the ring
        // goes round the whole button instead.
        drawRing(painter,
            qobject_cast<const QAbstractButton*>(widget) ? widget->rect() : option->rect,
            option->palette);
        return;
    case PE_PanelButtonCommand:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // The wrapped style outlines a default button as it outlines a focused one.
            QStyleOptionButton plain = withoutFocus(*button);
            if (plain.features.testFlag(QStyleOptionButton::DefaultButton)) {
                plain.features &= ~QStyleOptionButton::DefaultButton;
                plain.palette.setColor(QPalette::Button,
                    mixed(plain.palette.button().color(), plain.palette.highlight().color(),
                        defaultTint));
            }
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            const QStyleOptionFrame plain = withoutFocus(*frame);
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            if (focused) {
                drawRing(painter, option->rect, option->palette);
            }
            return;
        }
        break;
    case PE_Frame:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && isFramedControl(widget)) {
            // The frame is as wide as the ring (pixelMetric); unfocused, its inner line is the
            // list's own background.
            painter->fillRect(option->rect, option->palette.base());
            const QStyleOptionFrame plain = withoutFocus(*frame);
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            if (focused) {
                drawRing(painter, option->rect, option->palette);
            }
            return;
        }
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const QStyleOptionButton plain = withoutFocus(*button);
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if ((element == CE_CheckBox || element == CE_RadioButton) && button) {
        // Indicator and label inside the room sizeFromContents made for the ring.
        QStyleOptionButton inner = withoutFocus(*button);
        inner.rect
            = option->rect.adjusted(ringClearance, ringClearance, -ringClearance, -ringClearance);
        QProxyStyle::drawControl(element, &inner, painter, widget);
        if (option->state.testFlag(State_HasFocus)) {
            drawRing(painter, option->rect, option->palette);
        }
        return;
    }
    if (element == CE_PushButton && button) {
        const QStyleOptionButton plain = withoutFocus(*button);
        QProxyStyle::drawControl(element, &plain, painter, widget);
        if (option->state.testFlag(State_HasFocus)) {
            drawRing(painter, option->rect, option->palette);
        }
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
    QPainter* painter, const QWidget* widget) const
{
    const bool focused = option->state.testFlag(State_HasFocus);
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        tool && control == CC_ToolButton) {
        QStyleOptionToolButton plain = withoutFocus(*tool);
        const bool arrow = hasMenuArrow(*tool);
        // The wrapped style puts the arrow in the corner, where the ring goes: it is drawn here
        // instead, clear of the ring, in the room sizeFromContents made for it.
        if (arrow) {
            plain.features &= ~QStyleOptionToolButton::HasMenu;
        }
        QProxyStyle::drawComplexControl(control, &plain, painter, widget);
        if (arrow) {
            const int side = std::max(4, pixelMetric(PM_MenuButtonIndicator, tool, widget) / 2);
            QStyleOption indicator(*tool);
            indicator.rect = QRect(tool->rect.right() + 1 - ringClearance - side,
                tool->rect.center().y() - side / 2 + 1, side, side);
            indicator.rect = visualRect(tool->direction, tool->rect, indicator.rect);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &indicator, painter, widget);
        }
        if (focused) {
            drawRing(painter, option->rect, option->palette);
        }
        return;
    }
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        combo && control == CC_ComboBox) {
        const QStyleOptionComboBox plain = withoutFocus(*combo);
        QProxyStyle::drawComplexControl(control, &plain, painter, widget);
        if (focused) {
            drawRing(painter, option->rect, option->palette);
        }
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int FocusRingStyle::pixelMetric(
    PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const int wrapped = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_DefaultFrameWidth && isFramedControl(widget)) {
        return std::max(wrapped, ringWidth);
    }
    return wrapped;
}

QSize FocusRingStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    QSize wanted = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (isCheckable(type)) {
        wanted += QSize(2 * ringClearance, 2 * ringClearance);
    } else if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
               tool && type == CT_ToolButton && hasMenuArrow(*tool)) {
        wanted.rwidth() += 2 * ringClearance;
    }
    return wanted;
}

QRect FocusRingStyle::subElementRect(
    SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    switch (element) {
    case SE_CheckBoxIndicator:
    case SE_CheckBoxContents:
    case SE_CheckBoxClickRect:
    case SE_RadioButtonIndicator:
    case SE_RadioButtonContents:
    case SE_RadioButtonClickRect:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // Where drawControl draws them.
            QStyleOptionButton inner(*button);
            inner.rect = option->rect.adjusted(
                ringClearance, ringClearance, -ringClearance, -ringClearance);
            return QProxyStyle::subElementRect(element, &inner, widget);
        }
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

} // namespace tallykeep
