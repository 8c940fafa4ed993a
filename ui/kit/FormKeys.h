// FormKeys: the keyboard rules of the screens and sheets.
// Return: a focused button is pressed; in a field, Return runs the field's action (the button set
// for it, else the first button after it in its section) when that is shown and enabled, and
// otherwise does nothing. Return never reaches a dialog's default button, so it never closes a
// sheet and throws away what was typed.
// Tab: the controls of a screen in the order they stand, top to bottom and leading to trailing,
// whatever order they were built in; the bar's buttons after them.
#pragma once

#include <QList>

class QAbstractButton;
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace tallykeep::FormKeys {

// The button Return in the field presses.
void submits(QLineEdit* field, QAbstractButton* action);

// Applies the Return rule to a key press that reached a container without being taken; true
// when it was Return or Enter, which is then taken whatever it did.
bool handleReturn(QKeyEvent* event, const QWidget* focus);

// The rule for a form that is not in a navigation stack: Return within the container follows it.
void install(QWidget* container);

// The widgets Tab visits within the container, in the order they stand.
QList<QWidget*> tabOrder(const QWidget* container);

} // namespace tallykeep::FormKeys
