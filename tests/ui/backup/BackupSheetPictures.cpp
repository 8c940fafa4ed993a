// Pictures of every state of the "Backup & Sync" sheet, over the same real engine, test service
// and cloud database as the sheet's tests, for scripts/screenshots. Written only when
// TK_SCREENSHOT_DIR names a folder; otherwise skipped.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

#include "BackupHarness.h"
#include "VaultFixtures.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Brings the sheet into one state after another and writes each as a PNG. Each block builds its
// own harness, lays out a vault, signs in where the state needs it, opens the screen and saves it,
// often pressing on to a further state. The harness ends with its block, so no vault or window
// carries over, while the test service is shared by the whole suite. The folder from the
// environment decides everything: without it no service is started and SetUp() skips each test
// before its body could ask for one.
class BackupSheetPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsEmpty("TK_SCREENSHOT_DIR")) {
            s_service = std::make_unique<TestService>();
        }
    }
    static void TearDownTestSuite() { s_service.reset(); }

    // A skip here keeps the test body from running, which service() relies on: it dereferences a
    // pointer that is null when no folder is set.
    void SetUp() override
    {
        m_folder = qEnvironmentVariable("TK_SCREENSHOT_DIR");
        if (m_folder.isEmpty()) {
            GTEST_SKIP() << "set TK_SCREENSHOT_DIR to write the pictures";
        }
        // Existing folders are fine for mkpath. Its result is not checked here; a folder that
        // could not be made shows up as a failed save.
        QDir().mkpath(m_folder);
    }

    static TestService& service() { return *s_service; }

    // The widget as it is drawn now, after pending layout and paint events.
    void save(QWidget* widget, const QString& name)
    {
        // An ASSERT here ends only this helper, so one missing picture fails the test but the
        // later ones are still attempted.
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QTest::qWait(150);
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        // No format is passed, so Qt takes it from the .png suffix.
        ASSERT_TRUE(widget->grab().save(path)) << path.toStdString();
        std::printf("%s\n", qPrintable(path));
    }

    void sheet(BackupHarness& harness, const QString& name) { save(harness.sheet(), name); }

    // The screen as the invitation sheet shows it.
    void linked(BackupHarness& harness, const QString& name)
    {
        // A linked view has no sheet, so the picture is taken of the top-level window around it,
        // the navigation stack.
        save(harness.view()->window(), name);
    }

private:
    QString m_folder;
    static inline std::unique_ptr<TestService> s_service;
};

// The key is made of fixed bytes rather than random ones, so there is nothing to vary from run to
// run.
ManagedInvitation invitation()
{
    return ManagedInvitation::make(ManagedKeyEncoding::encode(Bytes(32, 20)));
}

TEST_F(BackupSheetPictures, OnThisDevice)
{
    {
        // The setup's fields are positional: snapshot client, CloudKit client, managed client.
        // Here the first two are off and the third is off by default, so the library has no remote
        // at all.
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
        harness.signIn();
        harness.open(id);
        sheet(harness, QStringLiteral("backup-03-enable-google"));
        harness.click("restoreExistingBackupButton");
        // Text that is no recovery key makes the restore fail, which puts the error line into the
        // next picture.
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
        ASSERT_NE(picker, nullptr);
        picker->setCurrentIndex(picker->findText(QStringLiteral("iCloud")));
        // Qt emits activated() only for a choice the user makes, not for setCurrentIndex(), so the
        // test sends it itself to have the screen follow the new destination.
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
        // The confirmation is looked for after click() has returned, so the screen has to open it
        // without blocking. Waiting until it is visible keeps an unfinished dialog out of the
        // picture.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            confirmation = harness.view()->findChild<QMessageBox*>();
            return confirmation != nullptr && confirmation->isVisible();
        }));
        save(confirmation, QStringLiteral("backup-09-clear-request"));
        // Turns the confirmation down, so it is closed before the harness goes.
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
        // Opened before signing in on purpose: the same view is pictured first asking for a
        // sign-in and then, once the library has been told, asking for access.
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
        AuthenticatorVault& vault = harness.vault(id);
        // Held at the service while the picture is taken.
        service().fault("GET", "/v1/vault", "hold");
        harness.click("enableBackupButton");
        // The picture waits until the request has reached the service, because only then is the
        // sync known to be under way and unable to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service().held() == 1; }, 15000));
        sheet(harness, QStringLiteral("backup-13-syncing"));
        service().release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.isSyncing(); }, 15000));
        // Moves only the harness's clock, so the sheet is pictured five minutes after the sync
        // without any real waiting.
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
        // Raises a low fixture revision to 2 and leaves a higher one alone: 0 becomes 2, 5 stays
        // 5. The explicit type lets std::max take the int literal beside the revision.
        contents.lastRevision = std::max<std::uint64_t>(contents.lastRevision, 2);
        const Uuid id = harness.addVault("Shared", contents);
        harness.signIn();
        harness.open(id);
        sheet(harness, QString::fromLatin1(role.picture));
    }
}

} // namespace
} // namespace tallykeep
