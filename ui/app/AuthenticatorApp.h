// AuthenticatorApp: the application object. It builds the window once, framed to its minimum
// and default sizes, with the update command when updates are configured, in a style whose focus
// ring can be seen; it builds the vault library the first time it is needed, hands the window
// every link opened with the application once the window is on screen, and reloads the library
// whenever the application comes back to the foreground.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "info/InfoDictionary.h"
#include "update/Updater.h"

class QMainWindow;

namespace tallykeep {

class Clock;
class CheckForUpdatesCommand;
class HTTPSTransport;
class SecretPasteboard;
class VaultLibrary;
class VaultWindow;
struct ScreenServices;

class AuthenticatorApp : public QObject {
    Q_OBJECT

public:
    // Builds the library with the implementations the program chose; called once.
    using LibraryFactory = std::function<std::unique_ptr<VaultLibrary>()>;

    static constexpr int minimumWidth = 460;
    static constexpr int minimumHeight = 480;
    static constexpr int defaultWidth = 540;
    static constexpr int defaultHeight = 620;

    // The pasteboard and the clock must outlive the application object; the window's views copy
    // to the one and keep time by the other. The update check reads its feed through transport,
    // the program's one transport, and openURL opens the download page of an update in the
    // browser. Nothing is built yet.
    AuthenticatorApp(InfoDictionary info, LibraryFactory makeLibrary, SecretPasteboard& pasteboard,
        const Clock& clock, std::shared_ptr<HTTPSTransport> transport, Updater::URLOpener openURL,
        QObject* parent = nullptr);
    ~AuthenticatorApp() override;

    // Before start: what the backup screens need besides the library; must outlive the
    // application object.
    void setScreenServices(const ScreenServices* services) { m_screenServices = services; }

    // Builds and shows the window; the library is built once the window is on its way to the
    // screen, so that the window says it is opening vaults meanwhile.
    void start();

    // The one library of the process, built the first time it is read.
    VaultLibrary& library();
    // Null until start, or when updates are not configured.
    Updater* updater() const noexcept { return m_updater.get(); }
    QMainWindow* window() const noexcept { return m_window.get(); }
    VaultWindow* vaultWindow() const;

    // A link the application was opened with, or an empty one when a later launch had none;
    // either way the window comes to the front, restored if it was minimized. A link that comes
    // before the window was first on screen waits for it: only then does the window stand where
    // the window manager put it, and the sheet the link opens over it.
    void openURL(const QString& link);

    // Every return to the active state reloads the library; the state the application had when
    // the window was built does not count as a return.
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    // The links that waited for the window to be first on screen, in the order they came.
    void routeHeldLinks();
    // Ctrl+Q quits and Ctrl+W closes the window, as on any Linux desktop; there is no menu to
    // carry them. Return presses a focused button in every window.
    void addWindowShortcuts();

    InfoDictionary m_info;
    LibraryFactory m_makeLibrary;
    SecretPasteboard& m_pasteboard;
    const Clock& m_clock;
    std::shared_ptr<HTTPSTransport> m_transport;
    Updater::URLOpener m_openURL;
    const ScreenServices* m_screenServices = nullptr;

    std::unique_ptr<VaultLibrary> m_library;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<QMainWindow> m_window;
    QPointer<VaultWindow> m_vaultWindow;
    bool m_hasBeenActive = false;
    // The window has been on screen: the window manager has placed it.
    bool m_placed = false;
    QStringList m_heldLinks;
};

} // namespace tallykeep
