// What the codes window shows for a vault that failed to load, waits for approval, holds no
// codes or holds some, which of its actions are enabled then, and where they lead.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "CodesHarness.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "backup/BackupSheet.h"
#include "backup/BackupView.h"
#include "common/IsolatedText.h"
#include "kit/ScreenServices.h"

namespace tallykeep {
namespace {

using namespace CodesTesting;

// Opens a codes window over a prepared vault and checks which page it shows, which actions are
// enabled and what opens from them. Each test chooses the vault's state when it builds its
// CodesHarness; one also damages and rewrites the vault under the open window, then has it loaded
// again by reload() or the Retry button. Links enter through the harness's intake and end in an
// alert when the vault takes no codes. Widgets are found by object name and mostly used without a
// null check, so a renamed one crashes the test rather than failing it.
bool addEnabled(const CodesHarness& harness)
{
    return harness.view().findChild<QToolButton*>(QStringLiteral("addButton"))->isEnabled();
}

bool backupEnabled(const CodesHarness& harness)
{
    return harness.view().findChild<QAction*>(QStringLiteral("backupAction"))->isEnabled();
}

TEST(CodesWindowStatesTest, AVaultThatFailedToLoadOffersRetryWithItsActionsDisabled)
{
    // The vault is readable at first, so the reload after the damage has to replace a page that
    // already shows codes.
    CodesHarness harness(vaultWith({ link("GitHub:alice") }));
    harness.damageVault();
    harness.vault().reload();

    EXPECT_EQ(harness.page(), "unavailablePage");
    EXPECT_FALSE(addEnabled(harness));
    EXPECT_FALSE(backupEnabled(harness));
    // A link that arrives now is refused, and the user is told why.
    harness.intake().openURL(QString::fromStdString(link("Example:new")));
    EXPECT_FALSE(harness.sheet());
    QMessageBox* alert = waitForMessage(harness, "errorAlert");
    ASSERT_TRUE(alert);
    // U+2068 and U+2069 are invisible Unicode isolates around the vault's name: they keep a name
    // in a right-to-left script from reordering the sentence. The comparison is exact, so they
    // belong in the expected text.
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("The link wasn\u2019t opened because the vault \u201C\u2068Personal\u2069"
                       "\u201D couldn\u2019t be opened. Once the vault opens, open the link "
                       "again."));
    alert->close();

    // The test doesn't call reload() this time: the click on Retry has to bring the mended vault
    // back.
    harness.rewriteVault(vaultWith({ link("GitHub:alice") }));
    harness.view().findChild<QPushButton*>(QStringLiteral("retryButton"))->click();
    EXPECT_EQ(harness.page(), "codeList");
    EXPECT_TRUE(addEnabled(harness));
    EXPECT_TRUE(backupEnabled(harness));
    // The refused link is not offered later.
    EXPECT_FALSE(harness.sheet());
}

TEST(CodesWindowStatesTest, EachVaultStateShowsItsPage)
{
    LocalVault markersOnly;
    // An entry with an id but no code. The entries list is not empty here, yet the window must
    // count codes, not entries, and show the empty page.
    markersOnly.document.entries.push_back(CodeEntry { Uuid::random(), std::nullopt });

    struct Case {
        const char* name;
        LocalVault vault;
        const char* page;
        // Expected for the toolbar's button and the empty page's button alike; where false, a link
        // must be refused too. The reader's vault shows why this is separate from the page: its
        // codes are listed but none can be added.
        bool addEnabled;
    };
    const Case cases[] = {
        { "codes", vaultWith({ link("GitHub:alice") }), "codeList", true },
        { "removal markers only", markersOnly, "emptyPage", true },
        { "waiting for a share", VaultFixtures::validVault("pendingShare"), "waitingPage", false },
        { "waiting for an invitation", VaultFixtures::validVault("pendingInvite"), "waitingPage",
            false },
        { "reader", VaultFixtures::validVault("participant"), "codeList", false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CodesHarness harness(testCase.vault);
        EXPECT_EQ(harness.page(), testCase.page);
        EXPECT_EQ(addEnabled(harness), testCase.addEnabled);
        // Backup stays available in all five states, even while waiting; only the failed load in
        // the test above disables it.
        EXPECT_TRUE(backupEnabled(harness));
        // The empty page's button exists whichever page is showing, so its state is checked in
        // every case, not just on the empty page.
        const auto* emptyAdd
            = harness.view().findChild<QPushButton*>(QStringLiteral("emptyAddButton"));
        EXPECT_EQ(emptyAdd->isEnabled(), testCase.addEnabled);
        if (!testCase.addEnabled) {
            // A link opened from elsewhere is refused with a word, never dropped.
            harness.intake().openURL(QString::fromStdString(link("Example:new")));
            EXPECT_FALSE(harness.sheet());
            QMessageBox* alert = waitForMessage(harness, "errorAlert");
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->informativeText(),
                QStringLiteral("The link wasn\u2019t opened because codes can\u2019t be added to "
                               "the vault \u201C\u2068Personal\u2069\u201D."));
            alert->close();
        }
    }
}

TEST(CodesWindowStatesTest, ATypedSetupKeyIsAddedToTheVaultThroughTheSheet)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice") }));
    const auto* menu = harness.view().findChild<QMenu*>(QStringLiteral("addMenu"));
    // Stops the test here if the count differs, because the lines below index both actions.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Import QR or File");
    EXPECT_EQ(menu->actions()[1]->text(), "Enter Setup Key");
    menu->actions()[1]->trigger();
    AddCodeView* sheet = waitForSheet(harness);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->draft().isImport);
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("issuerField")), "Example");
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("accountField")), "erin");
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("keyField")), "JBSWY3DPEHPK3PXP");
    sheet->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();

    // Checked straight after the click without waiting, so saving and closing must both be
    // finished when click() returns.
    EXPECT_FALSE(harness.sheet());
    ASSERT_EQ(harness.rows().size(), 2u);
    // The new account is expected in the first row, ahead of the GitHub one that was there before
    // it.
    EXPECT_EQ(harness.rows()[0].headline, isolated(QStringLiteral("Example")));
    EXPECT_EQ(harness.rows()[0].subheadline, isolated(QStringLiteral("erin")));
}

TEST(CodesWindowStatesTest, BackupAndSyncOpensOneSheetForTheVaultAndDoneClosesIt)
{
    CodesHarness harness(vaultWith({ link("GitHub:alice") }));
    QAction* backup = harness.view().findChild<QAction*>(QStringLiteral("backupAction"));
    // Searches the window again on each call, so every check sees the sheets that exist at that
    // moment.
    const auto sheets = [&] { return harness.view().findChildren<BackupSheet*>(); };
    // Without the services the screen needs, it opens nothing.
    backup->trigger();
    EXPECT_TRUE(sheets().isEmpty());

    VaultFixtures::FakeKeychain keychain;
    CloudAccount account(std::nullopt, keychain.keychain);
    CloudSignIn signIn(account, nullptr, nullptr);
    SecretPasteboard pasteboard(harness.pasteboard(), harness.clock());
    const ScreenServices services { account, signIn, pasteboard, harness.clock(), {} };
    // The view is given the address of a local, so the services must stay alive while the sheet is
    // in use.
    harness.view().setScreenServices(&services);
    backup->trigger();
    // The second trigger comes while the first sheet is still there and must not add another.
    backup->trigger();
    ASSERT_EQ(sheets().size(), 1);
    BackupSheet* sheet = sheets().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Compares addresses: the sheet must work on the window's own vault object, not on a copy.
    EXPECT_EQ(&sheet->backupView()->vault(), &harness.vault());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Backup & Sync"));

    // A QPointer turns null when its object is destroyed, so the wait below proves the sheet was
    // deleted and not merely hidden. It also keeps the sheet from outliving the services declared
    // above.
    const QPointer<BackupSheet> shown(sheet);
    sheet->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }));
}

} // namespace
} // namespace tallykeep
