// Pictures of every state of the "Backup & Sync" sheet and of the invitation sheet that leads to
// it, over the same real engine, test service and cloud database as their tests, at the sheet's
// default size and, with the longest names, at its smallest.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include "BackupHarness.h"
#include "Pictures.h"
#include "VaultFixtures.h"
#include "invitation/VaultInvitationLinkView.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using Pictures::defaultSheet;
using Pictures::smallestSheet;

// One service is started for the whole suite, while each picture sequence builds its own harness.
// What a sequence leaves at the service, such as a fault or a held request, is still there for the
// next one.
class BackupSheetPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<TestService>(); }
    // Ends the service with the suite instead of leaving it to static destruction after main has
    // returned.
    static void TearDownTestSuite() { s_service.reset(); }

    static TestService& service() { return *s_service; }

    static void sheet(BackupHarness& harness, const QString& name, QSize size = defaultSheet)
    {
        Pictures::saveAt(harness.sheet(), size, name);
    }

    // The screen as the invitation sheet shows it.
    static void linked(BackupHarness& harness, const QString& name)
    {
        Pictures::saveAt(harness.view(), defaultSheet, name);
    }

private:
    // Null outside the time between suite setup and teardown; service() dereferences it without a
    // check.
    static inline std::unique_ptr<TestService> s_service;
};

// Built from constant bytes, so every run starts from the same key.
ManagedInvitation invitation()
{
    return ManagedInvitation::make(ManagedKeyEncoding::encode(Bytes(32, 20)));
}

TEST_F(BackupSheetPictures, OnThisDevice)
{
    {
        // Each block has its own harness, which is gone before the next begins, so no sheet shows
        // vaults or a session from an earlier picture.
        BackupHarness harness(service(), { false, false });
        harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
        sheet(harness, QStringLiteral("backup-01-local-notice"));
    }
    {
        BackupHarness harness(service(), { true, true });
        harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
        sheet(harness, QStringLiteral("backup-02-sign-in"));
    }
    {
        BackupHarness harness(service(), { true, false, true });
        const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
        // Signed in before the sheet opens, so the picture starts past the sign-in that the block
        // above shows.
        harness.signIn();
        harness.open(id);
        sheet(harness, QStringLiteral("backup-03-enable-google"));
        harness.click("restoreExistingBackupButton");
        // Text that is no recovery key, so that the click on restore brings up the error the
        // picture is for.
        QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "not a key");
        harness.click("restoreCodesButton");
        sheet(harness, QStringLiteral("backup-04-restore-with-error"));
        harness.click("acceptInvitationButton");
        sheet(harness, QStringLiteral("backup-05-accept-invitation"));
    }
    {
        BackupHarness harness(service(), { true, true });
        const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
        harness.signIn();
        harness.open(id);
        sheet(harness, QStringLiteral("backup-06-picker"));
        auto* picker = harness.find<QComboBox>("destinationPicker");
        // Stops the test if the picker is absent, before the pointer is used.
        ASSERT_NE(picker, nullptr);
        picker->setCurrentIndex(picker->findText(QStringLiteral("iCloud")));
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user,
        // so it is sent by hand to have the sheet react as it would to a person.
        emit picker->activated(picker->currentIndex());
        sheet(harness, QStringLiteral("backup-07-enable-icloud"));
    }
}

TEST_F(BackupSheetPictures, Requests)
{
    {
        BackupHarness harness(service());
        const Uuid id = harness.addVault("Team", VaultFixtures::validVault("pendingInvite"));
        harness.signIn();
        harness.open(id);
        sheet(harness, QStringLiteral("backup-08-waiting-for-approval"));
        harness.click("clearRequestButton");
        QMessageBox* confirmation = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The box is looked up anew on each try, because it may not exist yet or may exist
            // before it is shown. The pointer is kept outside the lambda for the picture.
            confirmation = harness.view()->findChild<QMessageBox*>();
            return confirmation != nullptr && confirmation->isVisible();
        }));
        Pictures::save(confirmation, QStringLiteral("backup-09-clear-request"));
        // Declined, so the request is not cleared and the box is closed before the harness goes.
        confirmation->reject();
    }
    {
        BackupHarness harness(service(), { true, true });
        const Uuid id = harness.addVault("Family", VaultFixtures::validVault("pendingShare"));
        harness.signIn();
        harness.open(id);
        sheet(harness, QStringLiteral("backup-10-pending-share"));
    }
    {
        BackupHarness harness(service(), { true, false, true });
        const Uuid id = harness.addVault("Team");
        // Opened while signed out. Signing in afterwards, with the same screen open, gives the
        // second picture.
        harness.openLinked(id, invitation());
        linked(harness, QStringLiteral("backup-11-invitation-sign-in"));
        harness.signIn();
        linked(harness, QStringLiteral("backup-12-invitation-request-access"));
    }
}

TEST_F(BackupSheetPictures, BackedUp)
{
    {
        BackupHarness harness(service());
        const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
        harness.signIn();
        harness.open(id);
        // A reference into the harness, used below to see when the sync is over; it must not
        // outlive this block.
        AuthenticatorVault& vault = harness.vault(id);
        // Held at the service while the picture is taken.
        service().fault("GET", "/v1/vault", "hold");
        harness.click("enableBackupButton");
        // Once the service holds the request, the vault cannot finish syncing until the release,
        // so the picture of that state does not depend on timing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service().held() == 1; }, 15000));
        sheet(harness, QStringLiteral("backup-13-syncing"));
        // Must come before the wait for the sync to end, which would otherwise run into its 15
        // seconds.
        service().release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.isSyncing(); }, 15000));
        // Moves the harness's clock on, so that the backup is five minutes old in the picture and
        // not of that very moment.
        harness.clock.advance(std::chrono::minutes(5));
        sheet(harness, QStringLiteral("backup-14-backed-up"));
        harness.click("toggleRecoveryKeyButton");
        sheet(harness, QStringLiteral("backup-15-recovery-key-shown"));
    }
    const struct {
        const char* vault;
        BackupSetup setup;
        const char* picture;
    } roles[] = {
        { "managedOwnerNew", { true, false, true }, "backup-16-managed-owner" },
        { "cloudKit", { false, true }, "backup-17-icloud-owner" },
        { "participant", { false, true }, "backup-18-icloud-reader" },
    };
    for (const auto& role : roles) {
        BackupHarness harness(service(), role.setup);
        LocalVault contents = VaultFixtures::validVault(role.vault);
        // Raises the revision to at least 2 and leaves higher ones alone: 0 or 1 becomes 2, while
        // 7 stays 7. The type is spelled out because std::max needs both arguments to have the
        // same one.
        contents.lastRevision = std::max<std::uint64_t>(contents.lastRevision, 2);
        const Uuid id = harness.addVault("Shared", contents);
        harness.signIn();
        harness.open(id);
        sheet(harness, QString::fromLatin1(role.picture));
    }
}

TEST_F(BackupSheetPictures, LongestNamesAtTheSmallestSize)
{
    // The longest names a person might give, one without a space, at the smallest sheet.
    const std::string unbroken(64, 'W');
    {
        BackupHarness harness(service(), { true, true, true });
        const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(3));
        harness.signIn();
        harness.open(id);
        harness.click("acceptInvitationButton");
        // Not a valid invitation, so the request for access fails and the error has to fit on the
        // smallest sheet together with the long name.
        QTest::keyClicks(harness.find<QLineEdit>("invitationCodeField"), "not an invitation");
        harness.click("requestAccessButton");
        sheet(harness, QStringLiteral("backup-19-long-name-smallest"), smallestSheet);
    }
    {
        BackupHarness harness(service(), { true, false, true });
        const Uuid id = harness.addVault(unbroken, BackupHarness::managedOwner());
        harness.signIn();
        harness.open(id);
        // The key is shown as well, so that the long name and the revealed key compete for the
        // smallest sheet.
        harness.click("toggleRecoveryKeyButton");
        sheet(harness, QStringLiteral("backup-20-managed-key-smallest"), smallestSheet);
        harness.click("copyRecoveryKeyButton");
        sheet(harness, QStringLiteral("backup-21-copied"), defaultSheet);
    }
    {
        // No browser opens: the sign-in shows its address to copy.
        BackupHarness harness(service());
        const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(1));
        harness.open(id);
        harness.click("googleSignInButton");
        sheet(harness, QStringLiteral("backup-22-sign-in-address-smallest"), smallestSheet);
        // The sign-in is still waiting for a browser; it is ended here, before the harness it runs
        // in is destroyed.
        harness.click("cancelSignInButton");
    }
}

TEST_F(BackupSheetPictures, InvitationSheet)
{
    BackupHarness harness(service(), { true, false, true });
    harness.addVault("Personal", VaultFixtures::vaultWithCodes(2));
    // A local object with a Qt parent: it is declared after the harness so that it is destroyed
    // first and takes itself off the window, which would otherwise try to delete an object on the
    // stack.
    VaultInvitationLinkView view(harness.library(), invitation(), &harness.window);
    view.setScreenServices(harness.services.get());
    view.resize(defaultSheet);
    view.show();
    Pictures::save(&view, QStringLiteral("invitation-1-choose-a-vault"));
    // 64 wide letters without a break, a space and 80 narrow ones: 145 characters that test both a
    // word too wide for the field and sheer length.
    QTest::keyClicks(view.findChild<QLineEdit*>(QStringLiteral("nameField")),
        QString(64, QLatin1Char('W')) + QStringLiteral(" ") + QString(80, QLatin1Char('x')));
    // Set before the click: the keychain's next add is answered with an error code, so creating
    // the vault fails and the sheet stays open to show it.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::add, -25308);
    view.findChild<QPushButton*>(QStringLiteral("createEmptyVaultButton"))->click();
    Pictures::saveAt(&view, smallestSheet, QStringLiteral("invitation-2-failed-smallest"));
}

} // namespace
} // namespace tallykeep
