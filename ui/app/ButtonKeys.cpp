// ButtonKeys: the focused widget sees a key press first, so taking Return there leaves the
// dialogs' default buttons to fields and lists, and a sheet's own Return rule to its fields.
#include "app/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tallykeep {
namespace {

// What Space does: a button that opens a menu opens it (a click would not), any other is clicked.
void press(QAbstractButton& button)
{
    if (auto* tool = qobject_cast<QToolButton*>(&button);
        tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
        tool->showMenu();
    } else if (auto* push = qobject_cast<QPushButton*>(&button); push && push->menu()) {
        push->showMenu();
    } else {
        button.click();
    }
}

} // namespace

ButtonKeys::ButtonKeys(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the keypad carries the keypad modifier; any other modifier makes another key.
    if (!button || !returnKey || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier
        || !button->hasFocus()) {
        return QObject::eventFilter(watched, event);
    }
    // A held key presses once, as Space does.
    if (!key->isAutoRepeat() && button->isEnabled() && button->isVisible()) {
        press(*button);
    }
    return true;
}

} // namespace tallykeep
