// FormKeys: a key press the focused widget does not take travels up its parents; the screens'
// containers take Return there, before the dialog around them would press its default button.
#include "kit/FormKeys.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "kit/FormSection.h"

namespace tallykeep::FormKeys {
namespace {

// The dynamic property through which submits() hands a field's button to actionOf().
constexpr const char* actionProperty = "tallykeepReturnAction";

bool tabbable(const QWidget* widget, const QWidget* container)
{
    // Visibility is judged relative to the container, so the order can be worked out while the
    // container itself is still hidden.
    return widget->isVisibleTo(container) && reachable(widget);
}

// Whether the widget sits inside another tabbable widget (a combo box's own line edit).
bool insideTabbable(const QWidget* widget, const QWidget* container)
{
    // The walk ends below the container, so a container that takes Tab itself does not rule out
    // its own children.
    for (const QWidget* parent = widget->parentWidget(); parent && parent != container;
         parent = parent->parentWidget()) {
        if (tabbable(parent, container)) {
            return true;
        }
    }
    return false;
}

// The fallback when submits() set nothing: the nearest enclosing section's tab order is searched
// from just after the field. With the order field, picker, Save, Cancel, Return in the field finds
// Save. A field outside a section, or missing from that order, has no default.
QAbstractButton* defaultAction(const QWidget* field)
{
    const FormSection* section = nullptr;
    for (QWidget* parent = field->parentWidget(); parent; parent = parent->parentWidget()) {
        if ((section = qobject_cast<const FormSection*>(parent))) {
            break;
        }
    }
    if (!section) {
        return nullptr;
    }
    const QList<QWidget*> order = tabOrder(section);
    const auto at = std::find(order.begin(), order.end(), field);
    for (auto next = at == order.end() ? order.end() : at + 1; next != order.end(); ++next) {
        if (auto* button = qobject_cast<QPushButton*>(*next)) {
            return button;
        }
    }
    return nullptr;
}

QAbstractButton* actionOf(const QWidget* field)
{
    const QVariant set = field->property(actionProperty);
    // A null action set through submits() still counts as set: it gives the field no action
    // instead of falling back to the section's button.
    if (set.isValid()) {
        return qobject_cast<QAbstractButton*>(set.value<QObject*>());
    }
    return defaultAction(field);
}

class ReturnFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        // The press has travelled up to the container, so the watched object is not where it
        // began; the window's focus widget tells that.
        const auto* container = static_cast<QWidget*>(parent());
        return handleReturn(static_cast<QKeyEvent*>(event), container->window()->focusWidget());
    }
};

} // namespace

bool reachable(const QWidget* widget)
{
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled()) {
        return false;
    }
    // A scroll area of text takes the focus to scroll; one that holds a form does not.
    return !qobject_cast<const QAbstractScrollArea*>(widget)
        || widget->inherits("QAbstractItemView") || widget->inherits("QTextEdit")
        || widget->inherits("QPlainTextEdit");
}

void submits(QWidget* field, QAbstractButton* action)
{
    // Only a plain pointer is stored, so the button must live as long as Return can be pressed in
    // the field.
    field->setProperty(actionProperty, QVariant::fromValue<QObject*>(action));
}

bool handleReturn(QKeyEvent* event, const QWidget* focus)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        return false;
    }
    // Taken before a button is looked for, so a Return with nothing to press also stops here and
    // does not reach the dialog.
    event->accept();
    QAbstractButton* pressed = nullptr;
    // A picker's Return, as its field's: an open list takes its own Return before this.
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QComboBox*>(focus)) {
        pressed = actionOf(focus);
    } else if (auto* button = qobject_cast<const QAbstractButton*>(focus)) {
        pressed = const_cast<QAbstractButton*>(button);
    }
    // click() ignores a disabled button by itself but would still press a hidden one.
    if (pressed && pressed->isVisible() && pressed->isEnabled()) {
        pressed->click();
    }
    return true;
}

void install(QWidget* container)
{
    // The filter is the container's child: it is deleted with it, and eventFilter() finds the
    // container as its parent.
    container->installEventFilter(new ReturnFilter(container));
}

QList<QWidget*> tabOrder(const QWidget* container)
{
    QList<QWidget*> order;
    for (QWidget* widget : container->findChildren<QWidget*>()) {
        if (tabbable(widget, container) && !insideTabbable(widget, container)) {
            order.append(widget);
        }
    }
    // Positions are mapped to the container because the widgets may have different parents. They
    // are only meaningful once the layouts have run.
    const auto placeOf
        = [container](const QWidget* widget) { return widget->mapTo(container, QPoint(0, 0)); };
    // The top edge decides first, then the left: (200, 10) comes before (0, 40), and (0, 40)
    // before (90, 40). Widgets at the same point keep the order findChildren() gave them.
    std::stable_sort(order.begin(), order.end(), [&placeOf](const QWidget* a, const QWidget* b) {
        const QPoint first = placeOf(a);
        const QPoint second = placeOf(b);
        return first.y() != second.y() ? first.y() < second.y() : first.x() < second.x();
    });
    return order;
}

} // namespace tallykeep::FormKeys
