// FormKeys: the keyboard rules of the screens and sheets.
// Return: a focused button is pressed; in a field or on a picker, Return runs its action (the
// button set for it, else the first button after it in its section) when that is shown and
// enabled, and otherwise does nothing. Return never reaches a dialog's default button, so it never
// closes a sheet and throws away what was typed. Tab: the controls of a screen in the order they
// stand, top to bottom and leading to trailing, whatever order they were built in; the bar's
// buttons after them.
#pragma once

#include <QList>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace tallykeep::FormKeys {

// The button Return in the field (a line edit or a picker) presses.
void submits(QWidget* field, QAbstractButton* action);

// Applies the Return rule to a key press that reached a container without being taken; true
// when it was Return or Enter, which is then taken whatever it did.
bool handleReturn(QKeyEvent* event, const QWidget* focus);

// The rule for a form that is not in a navigation stack: Return within the container follows it.
void install(QWidget* container);

// Whether Tab stops at the widget, were it shown: enabled, taking the focus by Tab, and no
// scroll area that only holds a form.
bool reachable(const QWidget* widget);

// The widgets Tab visits within the container, in the order they stand.
QList<QWidget*> tabOrder(const QWidget* container);

} // namespace tallykeep::FormKeys
