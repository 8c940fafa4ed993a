// SheetKeyboard: the keyboard stays with the newest open sheet, however the program came to the
// front. Every sheet and dialog here is modal, and Qt drops each key given to a window that a
// modal window blocks, so a blocked window must never hold the keyboard. Under a window manager
// Qt's X11 plugin lets one do so when the program is behind another program as a sheet opens:
// asked to activate a window while none of the program's windows has the keyboard, it sends the
// window manager an activation request, and when it sees that request pass on the screen's root
// it takes it as news that the window was activated, blocked or not. A link raises the main
// window that way, and a sheet that opens beside another makes Qt ask for the main window again
// (as what blocks the older sheet it names the main window, not the new sheet), so requests for
// the main window are still on their way when the new sheet takes the keyboard, and the last one
// hands the keyboard to the blocked main window: the new sheet shows as the active window with
// nothing focused and deaf to every key, and once it closes the main window keeps the keys from
// the sheet below. So whenever the keyboard lands in a window a modal window blocks, the newest
// modal window is activated again: it takes the keyboard back with the control it had focused,
// as in front (a new sheet's first control). In front nothing changes, as there Qt moves the
// keyboard itself and it never lands in a blocked window.
// A sheet or dialog that closes while it has the keyboard hands it on to the newest modal window
// still open, else to the window it stood on. A window manager may do the same, or give it to
// whatever window it likes; without one (a bare X server, the offscreen platform) no window would
// have the keyboard at all. One closed while the program is behind takes nothing from the program
// in front.
#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace tallykeep {

class SheetKeyboard : public QObject {
    Q_OBJECT

public:
    // Watches where the application's keyboard goes while it lives.
    explicit SheetKeyboard(QObject* parent = nullptr);

private:
    void keyboardMoved();
    void follow(QWindow* focus);
    void handOn();

    // The window that has the keyboard, or had it last, and the one it stands on.
    QPointer<QWindow> m_focus;
    QPointer<QWindow> m_focusFrom;
};

} // namespace tallykeep
