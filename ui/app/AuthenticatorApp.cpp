// AuthenticatorApp: see the header.
#include "app/AuthenticatorApp.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "app/ButtonKeys.h"
#include "app/DoubleClicks.h"
#include "app/FocusRingStyle.h"
#include "app/OneLineFields.h"
#include "app/QuitShortcut.h"
#include "app/SheetKeyboard.h"
#include "process/Wipe.h"
#include "update/CheckForUpdatesCommand.h"
#include "vault/VaultLibrary.h"
#include "window/VaultWindow.h"

namespace tallykeep {

AuthenticatorApp::AuthenticatorApp(InfoDictionary info, LibraryFactory makeLibrary,
    SecretPasteboard& pasteboard, const Clock& clock, std::shared_ptr<HTTPSTransport> transport,
    Updater::URLOpener openURL, QObject* parent)
    : QObject(parent)
    , m_info(std::move(info))
    , m_makeLibrary(std::move(makeLibrary))
    , m_pasteboard(pasteboard)
    , m_clock(clock)
    , m_transport(std::move(transport))
    , m_openURL(std::move(openURL))
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        &AuthenticatorApp::applicationStateChanged);
}

AuthenticatorApp::~AuthenticatorApp()
{
    // The window goes while the application object is whole: the event filter watches it, and
    // its native window, until they are gone.
    m_window.reset();
    for (QString& link : m_heldLinks) {
        wipe(link);
    }
}

VaultWindow* AuthenticatorApp::vaultWindow() const
{
    return m_vaultWindow;
}

void AuthenticatorApp::start()
{
    if (m_window) {
        return;
    }
    buildWindow();
    m_window->show();
    // The native window exists once the window is shown. A platform that exposes a window as it
    // shows it has placed it by then.
    QWindow* shown = m_window->windowHandle();
    shown->installEventFilter(this);
    m_placed = shown->isExposed();
    // Building the library reads the keyring and every vault file; the window is shown first.
    QTimer::singleShot(0, this, [this] { library(); });
}

void AuthenticatorApp::buildWindow()
{
    FocusRingStyle::install();
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setMinimumSize(minimumWidth, minimumHeight);
    m_window->resize(defaultWidth, defaultHeight);
    m_vaultWindow = new VaultWindow(m_pasteboard, m_clock, m_window.get());
    m_vaultWindow->setScreenServices(m_screenServices);
    m_window->setCentralWidget(m_vaultWindow);
    connect(m_vaultWindow, &QWidget::windowTitleChanged, m_window.get(), &QWidget::setWindowTitle);
    m_window->installEventFilter(this);
    addWindowShortcuts();
    m_hasBeenActive = QGuiApplication::applicationState() == Qt::ApplicationActive;

    m_updater = CheckForUpdatesCommand::configured(
        m_info, m_transport, QCoreApplication::applicationVersion(), m_openURL);
    if (m_updater) {
        new CheckForUpdatesCommand(*m_updater, *m_window->menuBar(), m_window.get());
    }
}

void AuthenticatorApp::addWindowShortcuts()
{
    new QuitShortcut(*m_window);
    new ButtonKeys(m_window.get());
    new SheetKeyboard(m_window.get());
    new DoubleClicks(m_window.get());
    new OneLineFields(m_window.get());

    auto* close = new QAction(QStringLiteral("Close Window"), m_window.get());
    close->setObjectName(QStringLiteral("closeWindowAction"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, m_window.get(), &QWidget::close);
    m_window->addAction(close);
}

VaultLibrary& AuthenticatorApp::library()
{
    if (!m_library) {
        m_library = m_makeLibrary();
        if (m_vaultWindow) {
            m_vaultWindow->setLibrary(*m_library);
        }
        if (m_window && m_window->isVisible()) {
            m_library->watchNetwork();
        }
    }
    return *m_library;
}

void AuthenticatorApp::openURL(const QString& link)
{
    if (!m_window) {
        return;
    }
    // A minimized window comes back as it was, maximized or not: a window manager may activate
    // the link's sheet and leave its parent minimized, and the sheet would float alone, with no
    // window of ours to take the keyboard once it closes. Raised before the link is routed, so
    // that a sheet the link opens ends up above the window.
    if (m_window->isMinimized()) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (link.isEmpty()) {
        return;
    }
    // A window manager places a window only as it maps it, some time after show(): a sheet
    // opened before would be centred on where the window was never going to be (the screen's
    // corner), and stay there.
    if (!m_placed) {
        m_heldLinks.append(link);
        return;
    }
    m_vaultWindow->openURL(link);
}

void AuthenticatorApp::routeHeldLinks()
{
    for (QString& link : std::exchange(m_heldLinks, {})) {
        if (m_vaultWindow) {
            m_vaultWindow->openURL(link);
        }
        wipe(link);
    }
}

void AuthenticatorApp::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        return;
    }
    if (m_hasBeenActive && m_library) {
        m_library->reload();
    }
    m_hasBeenActive = true;
}

bool AuthenticatorApp::eventFilter(QObject* watched, QEvent* event)
{
    // The first exposure comes once the window is mapped, and under a window manager after it
    // has placed the window. Routed after the exposure is through, so that the window is painted
    // under the sheet.
    if (!m_placed && m_window && watched == m_window->windowHandle()
        && event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
        m_placed = true;
        QMetaObject::invokeMethod(this, &AuthenticatorApp::routeHeldLinks, Qt::QueuedConnection);
    }
    // The watch starts once, however often the window comes on screen.
    if (watched == m_window.get() && event->type() == QEvent::Show && m_library) {
        m_library->watchNetwork();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tallykeep
