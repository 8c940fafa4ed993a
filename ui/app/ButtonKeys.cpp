// ButtonKeys: the focused widget sees a key press first, so taking Return there leaves the
// dialogs' default buttons to fields and lists, and a sheet's own Return rule to its fields; and
// a repeat taken there reaches neither those rules nor a list's activation.
#include "app/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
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

bool actsOnce(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// Whether the key presses a focused button. Enter on the keypad carries the keypad modifier; any
// other modifier makes another key of Return. Qt's buttons take Space whatever the modifiers.
bool pressesButton(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Space) {
        return true;
    }
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Whether a held key writes into the widget, as a held letter does: Space into any field that
// takes text, Return and Enter into one of several lines. A read-only field takes none.
bool types(const QKeyEvent& key, const QWidget& widget)
{
    if (!widget.testAttribute(Qt::WA_InputMethodEnabled)) {
        return false;
    }
    return key.key() == Qt::Key_Space || qobject_cast<const QTextEdit*>(&widget)
        || qobject_cast<const QPlainTextEdit*>(&widget);
}

} // namespace

ButtonKeys::ButtonKeys(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

// The X display repeats a held key as a release and a press at one instant. Qt marks the press
// a repeat only when it finds it already queued behind the release, which on a busy machine it
// may not be yet: then both come unmarked, and the press looks like a new one. No person lifts a
// key and presses it again within one millisecond, so a press at the instant of the key's last
// release is a repeat whatever its mark says. A time of 0 is none (an event a program made).
bool ButtonKeys::isRepeat(const QKeyEvent& key) const
{
    if (key.isAutoRepeat()) {
        return true;
    }
    const auto released = m_releasedAt.constFind(key.key());
    return key.timestamp() != 0 && released != m_releasedAt.cend() && *released == key.timestamp();
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!actsOnce(key->key())) {
        return QObject::eventFilter(watched, event);
    }
    if (type == QEvent::KeyRelease) {
        m_releasedAt.insert(key->key(), key->timestamp());
        return QObject::eventFilter(watched, event);
    }
    // The window passes the press on to its focused widget, where it is judged.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return QObject::eventFilter(watched, event);
    }
    if (isRepeat(*key)) {
        if (m_downIn.value(key->key()).widget == widget && types(*key, *widget)) {
            return QObject::eventFilter(watched, event);
        }
        key->accept();
        return true;
    }
    // The key went down in the widget its press reached first: the parents it leaves the press to
    // see it after, at the same time. A press a program made has no time, and counts where it is.
    Down& down = m_downIn[key->key()];
    if (!down.widget || key->timestamp() == 0 || key->timestamp() != down.time) {
        down = Down { widget, key->timestamp() };
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !pressesButton(*key) || !button->hasFocus()) {
        return QObject::eventFilter(watched, event);
    }
    if (button->isEnabled() && button->isVisible()) {
        press(*button);
    }
    return true;
}

} // namespace tallykeep
