// SheetKeyboard: which window a modal window blocks follows Qt's own rule, on the public parent
// and transient-parent links, so that the keyboard is moved only where Qt would drop the keys.
#include "app/SheetKeyboard.h"

#include <QGuiApplication>
#include <QWindow>

namespace tallykeep {
namespace {

// The window a window stands on: its parent, else the window it is transient for.
const QWindow* below(const QWindow* window)
{
    return window->parent() != nullptr ? window->parent() : window->transientParent();
}

// The window itself, or one it stands on.
bool standsOn(const QWindow* window, const QWindow* base)
{
    for (const QWindow* step = window; step != nullptr; step = below(step)) {
        if (step == base) {
            return true;
        }
    }
    return false;
}

// A modal window blocks every window but itself and those that stand on it; a window-modal one
// only those that share a window with it below: the window it is modal to, and every other
// sheet of that window.
bool blocks(const QWindow* modal, const QWindow* window)
{
    if (standsOn(window, modal)) {
        return false;
    }
    if (modal->modality() == Qt::ApplicationModal) {
        return true;
    }
    for (const QWindow* step = window; step != nullptr; step = below(step)) {
        if (standsOn(modal, step)) {
            return true;
        }
    }
    return false;
}

} // namespace

SheetKeyboard::SheetKeyboard(QObject* parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &SheetKeyboard::follow);
    // Once the event that moved the keyboard has been dealt with, and only if it is still there:
    // the requests of one window switch arrive together.
    connect(
        qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { keyboardMoved(); },
        Qt::QueuedConnection);
}

void SheetKeyboard::follow(QWindow* focus)
{
    // Left for another program, the window keeps being watched: it had the keyboard last.
    if (focus == nullptr || focus == m_focus) {
        return;
    }
    if (m_focus) {
        disconnect(m_focus, nullptr, this, nullptr);
    }
    m_focus = focus;
    m_focusFrom = const_cast<QWindow*>(below(focus));
    connect(focus, &QWindow::visibleChanged, this, [this, focus](bool visible) {
        // Only a window that still has the keyboard as it closes hands it on; the window's
        // focus stays where it was when the platform does not move it (offscreen).
        if (!visible && QGuiApplication::focusWindow() == focus) {
            QMetaObject::invokeMethod(this, &SheetKeyboard::handOn, Qt::QueuedConnection);
        }
    });
}

void SheetKeyboard::handOn()
{
    // Unless another window of the program has taken the keyboard meanwhile.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus != nullptr && focus->isVisible()) {
        return;
    }
    QWindow* next = QGuiApplication::modalWindow();
    if (next == nullptr || !next->isVisible()) {
        next = m_focusFrom;
    }
    if (next != nullptr && next->isVisible()) {
        next->requestActivate();
    }
}

void SheetKeyboard::keyboardMoved()
{
    const QWindow* focus = QGuiApplication::focusWindow();
    QWindow* modal = QGuiApplication::modalWindow();
    if (focus == nullptr || modal == nullptr || !modal->isVisible() || !blocks(modal, focus)) {
        return;
    }
    modal->requestActivate();
}

} // namespace tallykeep
