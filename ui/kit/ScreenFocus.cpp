// ScreenFocus: fields first, then the other controls, in the order FormKeys gives Tab; what to
// bring into view goes to the Form that holds it.
#include "kit/ScreenFocus.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

#include "kit/FormKeys.h"
#include "kit/FormSection.h"

namespace tallykeep::ScreenFocus {
namespace {

bool isField(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

} // namespace

bool takesKeys(const QWidget* widget)
{
    return widget != nullptr && widget->isVisible() && FormKeys::reachable(widget);
}

bool holdsFocus(const QWidget* widget)
{
    if (takesKeys(widget)) {
        return true;
    }
    const auto* text = qobject_cast<const QLabel*>(widget);
    return text != nullptr && text->isVisible() && text->isEnabled()
        && (text->focusPolicy() & Qt::ClickFocus)
        && (text->textInteractionFlags() & Qt::TextSelectableByMouse);
}

QWidget* firstControl(const QWidget* within)
{
    if (within == nullptr) {
        return nullptr;
    }
    // The order is where the controls stand: what was just shown or the window that just opened
    // is laid out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (takesKeys(within)) {
        return const_cast<QWidget*>(within);
    }
    const QList<QWidget*> order = FormKeys::tabOrder(within);
    const auto field = std::find_if(order.begin(), order.end(), isField);
    if (field != order.end()) {
        return *field;
    }
    return order.isEmpty() ? nullptr : order.first();
}

void reveal(QWidget* shown)
{
    if (shown == nullptr) {
        return;
    }
    if (QWidget* control = firstControl(shown); control != nullptr && control->isVisible()) {
        control->setFocus(Qt::OtherFocusReason);
    }
    bringIntoView(shown);
}

void bringIntoView(QWidget* shown)
{
    if (Form* form = Form::of(shown)) {
        form->bringIntoView(shown);
    }
}

} // namespace tallykeep::ScreenFocus
