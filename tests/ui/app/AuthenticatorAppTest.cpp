// The application object: the window it builds, when it builds the library, the network watch,
// the reload on every return to the foreground, the keys of every window, the minimized window a
// handed-over link brings back, the sheet of a link at start over the window where it was placed,
// and the update command that exists only when updates are configured.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FakeHTTPSTransport.h"
#include "LibraryHarness.h"
#include "app/AuthenticatorApp.h"
#include "app/FocusRingStyle.h"
#include "codes/CodesView.h"
#include "common/Bytes.h"
#include "common/IsolatedText.h"
#include "common/ScreenColours.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"
#include "window/VaultWindow.h"

namespace tallykeep {
namespace {

std::string keyOfSize(int size)
{
    return QByteArray(size, '\x07').toBase64().toStdString();
}

class AuthenticatorAppTest : public ::testing::Test {
protected:
    std::unique_ptr<AuthenticatorApp> makeApp(nlohmann::json info = nlohmann::json::object())
    {
        return std::make_unique<AuthenticatorApp>(
            InfoDictionary(std::move(info)), [this] { return m_harness.makeLibrary(); },
            m_harness.pasteboard, m_harness.clock, std::make_shared<FakeHTTPSTransport>(),
            [](const QUrl&) { return true; });
    }

    LibraryHarness m_harness;
};

TEST_F(AuthenticatorAppTest, WithoutInfoKeysTheWindowOpensTheFirstRunVaultAndHasNoMenu)
{
    const auto app = makeApp();
    app->start();
    QMainWindow* window = app->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(460, 480));
    EXPECT_EQ(window->size(), QSize(540, 620));
    EXPECT_EQ(window->menuWidget(), nullptr);
    EXPECT_EQ(app->updater(), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
    EXPECT_EQ(app->vaultWindow()->codesView()->vault().summary().name, "Personal");
    EXPECT_EQ(window->windowTitle(), isolated(QStringLiteral("Personal")));
    // The window was on screen when the library came, so the watch started with it, once.
    ASSERT_EQ(m_harness.monitors.created(), 1);
    EXPECT_EQ(m_harness.monitors.last()->starts(), 1);
    window->hide();
    window->show();
    EXPECT_EQ(m_harness.monitors.created(), 1);
}

TEST_F(AuthenticatorAppTest, EveryReturnToTheForegroundReloadsTheLibraryButShowingDoesNot)
{
    const Uuid id = m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    const auto app = makeApp();
    app->start();
    app->library();
    const std::size_t keychainCalls = m_harness.keychain.items.calls().size();
    // The activation that comes with showing the window is no return to the foreground. The
    // state change is delivered as it happens; what it posted runs now.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_harness.keychain.items.calls().size(), keychainCalls);

    // Another copy of the vault changed on disk while the application was in the background.
    m_harness.store.vault(id).save(VaultFixtures::vaultWithCodes(3));
    app->applicationStateChanged(Qt::ApplicationInactive);
    app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(app->library().selected()->codes().size(), 3U);
}

TEST_F(AuthenticatorAppTest, CtrlWClosesTheWindowAndCtrlQQuitsTheApplicationFromASheetToo)
{
    {
        const auto app = makeApp();
        app->start();
        QMainWindow* window = app->window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(window->isVisible());
    }

    // Closing the window alone would not end the event loop here: only a quit does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (const bool fromSheet : { false, true }) {
        SCOPED_TRACE(fromSheet);
        const auto app = makeApp();
        app->start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
        QWidget* target = app->window();
        if (fromSheet) {
            // The vault picker, window-modal over the window like every sheet.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
            app->vaultWindow()->showVaults();
            target = app->vaultWindow()->sheetView();
            ASSERT_TRUE(target);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(target));
        }
        QTimer::singleShot(
            0, target, [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
        // Were the quit lost, the loop would end here instead, with another code.
        QTimer lost;
        lost.setSingleShot(true);
        QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        lost.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(app->window()->isVisible());
    }
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(AuthenticatorAppTest, ReturnAndEnterPressTheFocusedButtonOfTheToolbarAndOfASheet)
{
    const auto app = makeApp();
    app->start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
    CodesView* codes = app->vaultWindow()->codesView();
    auto* toolbar = codes->findChild<QToolBar*>(QStringLiteral("codesToolbar"));
    QWidget* vaults
        = toolbar->widgetForAction(codes->findChild<QAction*>(QStringLiteral("vaultsAction")));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Return, Qt::NoModifier }, { Qt::Key_Enter, Qt::KeypadModifier } };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        app->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->window(); }));
        vaults->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(vaults->hasFocus());
        QTest::keyClick(vaults, key.key, key.modifiers);
        QDialog* sheet = app->vaultWindow()->sheetView();
        ASSERT_NE(sheet, nullptr);
        // Without a window manager nothing hands the keyboard to a new window by itself.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([sheet] { return QApplication::activeWindow() == sheet; }));

        // A button of the sheet that is not its default is pressed too: "Done" closes it.
        auto* done = sheet->findChild<QPushButton*>(QStringLiteral("doneButton"));
        done->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(done->hasFocus());
        QTest::keyClick(done, key.key, key.modifiers);
        EXPECT_EQ(app->vaultWindow()->sheetView(), nullptr);
    }

    // "Add Code" opens its menu, as Space and a click do.
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->window(); }));
    auto* add = codes->findChild<QToolButton*>(QStringLiteral("addButton"));
    add->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(add->hasFocus());
    bool menuShown = false;
    // The menu runs its own event loop until it closes.
    QTimer::singleShot(0, add->menu(), [&menuShown, menu = add->menu()] {
        menuShown = menu->isVisible();
        menu->close();
    });
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_TRUE(menuShown);
}

TEST_F(AuthenticatorAppTest, TheKeyboardStaysWithTheNewestSheetAndPassesDownAsSheetsClose)
{
    const auto app = makeApp();
    app->start();
    QMainWindow* window = app->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto openSheet = [window](const QString& name) {
        auto* sheet = new QDialog(window);
        sheet->setObjectName(name);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        new QPushButton(name, sheet);
        // Window-modal, as every sheet is.
        sheet->open();
        // Without a window manager nothing hands the keyboard to a new window by itself.
        sheet->activateWindow();
        return QPointer<QDialog>(sheet);
    };
    const QPointer<QDialog> below = openSheet(QStringLiteral("below"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == below; }));
    const QPointer<QDialog> top = openSheet(QStringLiteral("top"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == top; }));
    QWidget* topButton = top->findChild<QPushButton*>();
    ASSERT_TRUE(topButton->hasFocus());

    // A late activation of a blocked window, as a window manager's: the blocked window does get
    // the keyboard, and only then does the newest sheet take it back. A wait for the sheet alone
    // would be met before the activation had even happened.
    const auto activateLate = [](QWidget* blocked, QWidget* newest) {
        QSignalSpy moves(qGuiApp, &QGuiApplication::focusWindowChanged);
        blocked->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::any_of(
                moves.cbegin(), moves.cend(), [blocked](const QList<QVariant>& move) {
                    return move.at(0).value<QWindow*>() == blocked->windowHandle();
                });
        })) << "the blocked window never got the keyboard";
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == newest; }));
    };

    // Activating the window, or the sheet beside the new one, hands it the keyboard only for a
    // moment; the newest sheet has it back with the control it had focused.
    for (QWidget* blocked : { static_cast<QWidget*>(window), static_cast<QWidget*>(below) }) {
        SCOPED_TRACE(blocked->objectName().toStdString());
        activateLate(blocked, top);
        EXPECT_TRUE(topButton->hasFocus());
    }

    // Closed, the newest sheet hands the keyboard to the one below, with no window manager to
    // do it; and a window manager's late activation of the window leaves it there.
    top->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == below; }));
    activateLate(window, below);

    // A window no sheet blocks keeps the keyboard.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }));
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    below->close();

    // The last sheet closed, the window it stood on has the keyboard again.
    const QPointer<QDialog> last = openSheet(QStringLiteral("last"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == last; }));
    last->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
}

// A link handed over by a later launch, of any kind, or a launch with none, brings a minimized
// window back as it was before (maximized or not), with whatever the link opens over it.
TEST_F(AuthenticatorAppTest, AHandedOverLinkRestoresAMinimizedWindowUnderWhatItOpens)
{
    const auto app = makeApp();
    app->start();
    QMainWindow* window = app->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
    const struct {
        QString link;
        Qt::WindowStates before;
        const char* opens;
    } cases[] = {
        { QStringLiteral("otpauth://totp/Example:bob?secret=JBSWY3DPEHPK3PXP&issuer=Example"),
            Qt::WindowNoState, "tallykeep::AddCodeView" },
        { QStringLiteral("tallykeep://invite/#"), Qt::WindowMaximized, "QMessageBox" },
        { QString(), Qt::WindowNoState, nullptr },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.link.toStdString());
        window->setWindowState(entry.before | Qt::WindowMinimized);
        ASSERT_TRUE(window->isMinimized());

        app->openURL(entry.link);

        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, entry.before);
        QWidget* opened = QApplication::activeModalWidget();
        if (entry.opens) {
            ASSERT_NE(opened, nullptr);
            EXPECT_TRUE(opened->inherits(entry.opens)) << opened->metaObject()->className();
            EXPECT_EQ(opened->parentWidget()->window(), window);
            opened->close();
            ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }));
        } else {
            EXPECT_EQ(opened, nullptr);
        }
    }
}

// Stands in for a window manager, which places a window only as it maps it: some time after
// show(), by its first exposure.
class PlacingWindowManager : public QObject {
public:
    PlacingWindowManager(QWidget& window, QPoint place)
        : m_window(window)
        , m_place(place)
    {
        // After the application's own filter, so this one runs first, as the placing comes
        // before the exposure.
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !m_placed) {
            m_placed = true;
            m_window.move(m_place);
        }
        return false;
    }

private:
    QWidget& m_window;
    QPoint m_place;
    bool m_placed = false;
};

// A link the program was started with, a first start's, opens its sheet (or its alert) over the
// window where the window manager put it, as every later sheet opens: not over the place the
// window had before it was on screen.
TEST_F(AuthenticatorAppTest, ALinkAtStartOpensItsSheetOverTheWindowWhereItWasPlaced)
{
    const struct {
        QString link;
        const char* opens;
    } cases[] = {
        { QStringLiteral("otpauth://totp/Example:bob?secret=JBSWY3DPEHPK3PXP&issuer=Example"),
            "tallykeep::AddCodeView" },
        { QStringLiteral("tallykeep://invite/#QVI-")
                + QString::fromStdString(ManagedKeyEncoding::encode(Bytes(32, 0x11)) + "."
                    + ManagedKeyEncoding::encode(Bytes(32, 0x22))),
            "tallykeep::VaultInvitationLinkView" },
        { QStringLiteral("tallykeep://invite/#"), "QMessageBox" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.link.toStdString());
        const auto app = makeApp();
        app->start();
        QMainWindow* window = app->window();
        // Far enough across the screen that a sheet centred on the window's first place is not
        // centred on this one.
        const QRect screen = window->screen()->availableGeometry();
        const PlacingWindowManager manager(
            *window, QPoint(screen.right() - window->frameGeometry().width(), screen.top()));
        app->openURL(entry.link);

        QWidget* opened = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            opened = QApplication::activeModalWidget();
            return opened && opened->isVisible();
        }));
        EXPECT_TRUE(opened->inherits(entry.opens)) << opened->metaObject()->className();
        const QPoint off = opened->frameGeometry().center() - window->frameGeometry().center();
        EXPECT_LT(std::abs(off.x()), window->width() / 4)
            << "the sheet's centre is " << off.x() << " across from the window's";
        EXPECT_LT(std::abs(off.y()), window->height() / 4)
            << "the sheet's centre is " << off.y() << " down from the window's";
        opened->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }));
    }
}

TEST_F(AuthenticatorAppTest, EveryToolbarButtonReachedWithTabShowsAFocusRingThatStandsOut)
{
    const auto app = makeApp();
    app->start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
    CodesView* codes = app->vaultWindow()->codesView();
    auto* toolbar = codes->findChild<QToolBar*>(QStringLiteral("codesToolbar"));
    const QList<QWidget*> buttons {
        toolbar->widgetForAction(codes->findChild<QAction*>(QStringLiteral("vaultsAction"))),
        toolbar->widgetForAction(codes->findChild<QAction*>(QStringLiteral("backupAction"))),
        codes->findChild<QToolButton*>(QStringLiteral("addButton")),
    };
    QWidget* search = codes->findChild<QWidget*>(QStringLiteral("searchField"));

    for (QWidget* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        search->setFocus(Qt::TabFocusReason);
        const QImage unfocused = button->grab().toImage();
        for (int press = 0; press < 8 && !button->hasFocus(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = button->grab().toImage();
        ASSERT_EQ(focused.size(), unfocused.size());

        // The pixels the focus changed so much that they stand out 3:1 from what was there:
        // at least a ring's worth, once round the button.
        int standingOut = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                standingOut
                    += ScreenColours::contrast(focused.pixelColor(x, y), unfocused.pixelColor(x, y))
                    >= 3.0;
            }
        }
        EXPECT_GE(standingOut, 2 * (button->width() + button->height()) - 40);
    }
}

TEST_F(AuthenticatorAppTest, AtStartTheFocusIsOnVaultsAndItsRingShowsWithoutAKeyPressed)
{
    const auto app = makeApp();
    app->start();
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->vaultWindow()->codesView() != nullptr; }));
    CodesView* codes = app->vaultWindow()->codesView();
    auto* toolbar = codes->findChild<QToolBar*>(QStringLiteral("codesToolbar"));
    QWidget* vaults
        = toolbar->widgetForAction(codes->findChild<QAction*>(QStringLiteral("vaultsAction")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == vaults; }))
        << "focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));

    // The whole edge of the button is the ring, as after Tab.
    const QImage shown = vaults->grab().toImage();
    const QColor ring = FocusRingStyle::ringColour(vaults->palette());
    for (const QPoint corner : { QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1) }) {
        for (int along = 0; along < std::min(shown.width(), shown.height()); ++along) {
            const QPoint onTop(along, corner.y());
            const QPoint onSide(corner.x(), along);
            EXPECT_EQ(shown.pixelColor(onTop).rgb(), ring.rgb()) << along;
            EXPECT_EQ(shown.pixelColor(onSide).rgb(), ring.rgb()) << along;
        }
    }
}

TEST_F(AuthenticatorAppTest, UpdateCommandExistsOnlyForAnHttpsFeedAndA32ByteKey)
{
    const std::string feed = "https://updates.example.org/feed.json";
    const struct {
        const char* name;
        nlohmann::json info;
        bool offered;
    } cases[] = {
        { "no keys", nlohmann::json::object(), false },
        { "http feed",
            { { "UpdateFeedURL", "http://updates.example.org/feed.json" },
                { "UpdatePublicKey", keyOfSize(32) } },
            false },
        { "31-byte key", { { "UpdateFeedURL", feed }, { "UpdatePublicKey", keyOfSize(31) } },
            false },
        { "no key", { { "UpdateFeedURL", feed } }, false },
        { "configured", { { "UpdateFeedURL", feed }, { "UpdatePublicKey", keyOfSize(32) } }, true },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto app = makeApp(entry.info);
        app->start();
        auto* action = app->window()->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
        EXPECT_EQ(action != nullptr, entry.offered);
        EXPECT_EQ(app->updater() != nullptr, entry.offered);
        if (action) {
            EXPECT_EQ(action->text(), QStringLiteral("Check for Updates\u2026"));
            EXPECT_TRUE(action->isEnabled());
        }
    }
}

} // namespace
} // namespace tallykeep
