// What a Linux user expects of the codes window beyond the mouse: Tab reaches every toolbar button,
// Ctrl+O opens the vault picker, Ctrl+B the backup screen, Ctrl+F goes to the search field, which
// Escape clears, Down and Return there go on to the first match, Escape in a filtered list shows
// every code again, Ctrl+N opens the Add Code sheet and Ctrl+C on a row copies its code as a click
// does; "Check Approval" takes the focus when the waiting page appears, whenever the user is not at
// another control of the window; the toolbar's and menus' icons show even on a desktop without an
// icon theme; every control Tab reaches has a name a screen reader can say.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "CodesHarness.h"
#include "SpokenNames.h"
#include "VaultFixtures.h"
#include "common/IsolatedText.h"

namespace tallykeep {
namespace {

using namespace CodesTesting;

bool hasVisiblePixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(22, 22)).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(CodesShortcutsTest, CtrlFGoesToSearchAndCtrlNOpensAddCodeOnlyWhereCodesCanBeAdded)
{
    struct Case {
        const char* vault;
        bool adds;
    };
    const Case cases[] = { { "onDevice", true }, { "participant", false } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.vault);
        CodesHarness harness(VaultFixtures::validVault(testCase.vault));
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
        auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
        harness.list()->setFocus();
        ASSERT_FALSE(search->hasFocus());

        QTest::keyClick(harness.list(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(search->hasFocus());

        QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
        AddCodeView* sheet = testCase.adds ? waitForSheet(harness) : harness.sheet();
        ASSERT_EQ(sheet != nullptr, testCase.adds);
        if (sheet) {
            EXPECT_FALSE(sheet->draft().isImport);
            sheet->reject();
        }
    }
}

TEST(CodesShortcutsTest, TabReachesEveryToolbarButtonAndCtrlOAndCtrlBPressVaultsAndBackup)
{
    CodesHarness harness(VaultFixtures::validVault("onDevice"));
    harness.view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
    auto* toolbar = harness.view().findChild<QToolBar*>(QStringLiteral("codesToolbar"));
    auto* vaults = harness.view().findChild<QAction*>(QStringLiteral("vaultsAction"));
    auto* backup = harness.view().findChild<QAction*>(QStringLiteral("backupAction"));
    QWidget* vaultsButton = toolbar->widgetForAction(vaults);
    const QList<QWidget*> buttons { vaultsButton, toolbar->widgetForAction(backup),
        harness.view().findChild<QToolButton*>(QStringLiteral("addButton")) };

    harness.list()->setFocus();
    QList<QWidget*> reached;
    for (int press = 0; press < 8; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QWidget* button : buttons) {
        EXPECT_TRUE(reached.contains(button)) << button->objectName().toStdString();
    }

    // A button Tab reached is pressed with Space, as anywhere on the desktop.
    for (int press = 0; press < 8 && QApplication::focusWidget() != vaultsButton; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), vaultsButton);
    QTest::keyClick(vaultsButton, Qt::Key_Space);
    EXPECT_EQ(harness.vaultsOpened(), 1);

    harness.list()->setFocus();
    QTest::keyClick(harness.list(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(harness.vaultsOpened(), 2);
    QSignalSpy backupPressed(backup, &QAction::triggered);
    QTest::keyClick(harness.list(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(backupPressed.count(), 1);
}

TEST(CodesShortcutsTest, CheckApprovalTakesTheFocusWhenTheWaitingPageAppears)
{
    // How the page appears: with the window, or as the vault starts waiting while the user's
    // focus was in the search field and the user was in a sheet, in another window, or still
    // there, typing.
    enum class Way { withTheWindow, underASheet, behindAnotherWindow, whileInTheSearch };
    struct Case {
        const char* name;
        Way way;
        const char* focused;
    };
    const Case cases[] = {
        { "with the window", Way::withTheWindow, "checkApprovalButton" },
        { "under a sheet", Way::underASheet, "checkApprovalButton" },
        { "behind another window", Way::behindAnotherWindow, "checkApprovalButton" },
        { "while the user is in the search", Way::whileInTheSearch, "searchField" },
    };
    const auto activate = [](QWidget& window) {
        window.activateWindow();
        return QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; });
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const bool atStart = testCase.way == Way::withTheWindow;
        CodesHarness harness(VaultFixtures::validVault(atStart ? "pendingShare" : "onDevice"));
        ASSERT_TRUE(activate(harness.view()));
        if (!atStart) {
            harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"))->setFocus();
            QPointer<AddCodeView> sheet;
            QWidget elsewhere;
            if (testCase.way == Way::underASheet) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
                sheet = waitForSheet(harness);
                ASSERT_TRUE(sheet);
                ASSERT_TRUE(activate(*sheet));
            } else if (testCase.way == Way::behindAnotherWindow) {
                elsewhere.show();
                ASSERT_TRUE(activate(elsewhere));
            }
            QWidget* before = QApplication::focusWidget();
            harness.rewriteVault(VaultFixtures::validVault("pendingShare"));
            harness.vault().reload();
            ASSERT_EQ(harness.page(), "waitingPage");
            // Nothing is taken from the window the user is in.
            EXPECT_EQ(QApplication::focusWidget(), before);
            if (sheet) {
                sheet->reject();
            }
            elsewhere.hide();
            ASSERT_TRUE(activate(harness.view()));
        }
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), testCase.focused);
    }
}

TEST(CodesShortcutsTest, CopyKeyOnARowCopiesItsCodeAsAClickDoesAndTheClipboardIsClearedLater)
{
    using namespace std::chrono_literals;
    CodesHarness harness(
        vaultWith({ link("GitHub:alice"), link("bob") }), 59s, CodesHarness::Clipboard::system);
    harness.view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QListView* list = harness.list();
    // The row the key copies is marked as soon as the list has the focus, before any click.
    list->setFocus();
    ASSERT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_EQ(list->currentIndex().row(), 1);

    // A period has ended since the rows were drawn: the key copies the new code, as a click does,
    // never the row's name.
    harness.clock().setWallTime(std::chrono::system_clock::time_point(60s));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("359152"));
    EXPECT_EQ(harness.rows()[1].status, "Copied");
    EXPECT_NE(harness.rows()[0].status, "Copied");

    harness.clock().advance(CodesView::copiedLifetime - 1ms);
    EXPECT_EQ(clipboard->text(), QStringLiteral("359152"));
    harness.clock().advance(1ms);
    EXPECT_EQ(clipboard->text(), QString());
}

TEST(CodesShortcutsTest, EscapeClearsTheSearchFieldAndEveryCodeShowsAgain)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice"), link("bob") }));
    auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
    QTest::keyClicks(search, QStringLiteral("bob"));
    ASSERT_EQ(harness.rows().size(), 1u);

    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(harness.rows().size(), 2u);
}

TEST(CodesShortcutsTest, DownOrReturnInTheSearchGoesToTheFirstMatchAndEscapeThereShowsEveryCode)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Down, Qt::NoModifier }, { Qt::Key_Return, Qt::NoModifier },
        { Qt::Key_Enter, Qt::KeypadModifier } };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        CodesHarness harness(vaultWith(
            { link("Acme:carol"), link("GitHub:alice"), link("bob"), link("GitLab:dave") }));
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
        auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
        QListView* list = harness.list();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("git"));
        ASSERT_EQ(harness.rows().size(), 2u);

        QTest::keyClick(search, key.key, key.modifiers);
        ASSERT_TRUE(list->hasFocus());
        EXPECT_EQ(list->currentIndex().row(), 0);
        EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
        // Where Return copies the match the list shows first.
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(harness.rows()[0].status, "Copied");
        EXPECT_EQ(harness.pasteboard().contents(), harness.rows()[0].code);

        // Escape in the filtered list: every code again, still on the same account.
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(harness.rows()[static_cast<std::size_t>(list->currentIndex().row())].subheadline,
            isolated(QStringLiteral("dave")));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_EQ(search->text(), QString());
        EXPECT_EQ(harness.rows().size(), 4u);
        EXPECT_TRUE(list->hasFocus());
        ASSERT_TRUE(list->currentIndex().isValid());
        EXPECT_EQ(harness.rows()[static_cast<std::size_t>(list->currentIndex().row())].subheadline,
            isolated(QStringLiteral("dave")));
    }

    // A search that matches nothing keeps the keys in the field.
    CodesHarness harness(vaultWith({ link("bob") }));
    harness.view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
    auto* search = harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("zz"));
    ASSERT_EQ(harness.page(), QStringLiteral("noResultsPage"));
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(search->hasFocus());
}

TEST(CodesShortcutsTest, ToolbarAndMenuIconsShowWithoutAnIconTheme)
{
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    {
        CodesHarness harness(VaultFixtures::validVault("onDevice"));
        auto* toolbar = harness.view().findChild<QToolBar*>(QStringLiteral("codesToolbar"));
        ASSERT_TRUE(toolbar);
        QList<QIcon> icons;
        for (QAction* action : toolbar->actions()) {
            if (!action->text().isEmpty()) {
                icons << action->icon();
            }
        }
        icons << harness.view().findChild<QToolButton*>(QStringLiteral("addButton"))->icon();
        for (QAction* action : harness.view()
                                   .findChild<QToolButton*>(QStringLiteral("addButton"))
                                   ->menu()
                                   ->actions()) {
            icons << action->icon();
        }
        ASSERT_GE(icons.size(), 5);
        for (const QIcon& icon : icons) {
            EXPECT_TRUE(hasVisiblePixels(icon));
        }
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

TEST(CodesShortcutsTest, EveryControlTabReachesHasANameAScreenReaderSays)
{
    // Each page of the window (the codes, no codes, waiting for approval, codes unavailable) and
    // the Add Code sheet, typed into or opened by a link.
    enum class Place { codes, empty, waiting, unavailable, addCode, importCodes };
    struct Case {
        const char* name;
        Place place;
        // The controls Tab goes round: in the window, the search field, the toolbar's enabled
        // buttons and the page's own control; in the sheet, its fields or list and its enabled
        // buttons.
        qsizetype controls;
    };
    const Case cases[] = { { "codes", Place::codes, 5 }, { "empty", Place::empty, 5 },
        { "waiting", Place::waiting, 4 }, { "unavailable", Place::unavailable, 3 },
        { "Add Code", Place::addCode, 4 }, { "Import Codes", Place::importCodes, 3 } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LocalVault contents = testCase.place == Place::empty ? vaultWith({})
            : testCase.place == Place::waiting ? VaultFixtures::validVault("pendingShare")
                                               : vaultWith({ link("GitHub:alice") });
        CodesHarness harness(contents);
        if (testCase.place == Place::unavailable) {
            harness.damageVault();
            harness.vault().reload();
        }
        harness.view().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view()));
        QWidget* window = &harness.view();
        if (testCase.place == Place::addCode) {
            QTest::keyClick(&harness.view(), Qt::Key_N, Qt::ControlModifier);
            window = waitForSheet(harness);
        } else if (testCase.place == Place::importCodes) {
            harness.intake().openURL(QString::fromStdString(link("Example:me5@example.com")));
            window = waitForSheet(harness);
        }
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([window] {
            return QApplication::activeWindow() == window && QApplication::focusWidget()
                && QApplication::focusWidget()->window() == window;
        }));
        if (window == &harness.view()) {
            harness.view().findChild<QLineEdit*>(QStringLiteral("searchField"))->setFocus();
        }

        const QList<QWidget*> reached = controlsTabReaches(16);
        EXPECT_EQ(reached.size(), testCase.controls);
        for (QWidget* control : reached) {
            EXPECT_TRUE(hasSpokenName(control));
        }
    }
}

} // namespace
} // namespace tallykeep
