// The "Backup & Sync" screen over the real engine, the test service and the cloud database: which
// destination it works on and which content its middle shows, the picker and the forms it clears,
// the recovery key, the verification code of a pending invitation, signing out, restoring, asking
// for access with an invitation, and enabling a backup up to its first sync.
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "BackupHarness.h"
#include "CallGate.h"
#include "VaultErrorMessage.h"
#include "VaultFixtures.h"
#include "access/VaultAccessView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "common/IsolatedText.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "kit/NavigationStack.h"
#include "managed/ManagedKeyEncoding.h"
#include "otp/OTPAuthURI.h"
#include "runtime/OperationCancelled.h"
#include "signin/CloudSignInView.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {
namespace {

using Connection = BackupView::Connection;

// Upper bound in milliseconds for the waits on the event loop. QTest::qWaitFor returns as soon as
// its condition holds, so a passing test doesn't spend the 15 seconds; a condition that never
// comes true does.
constexpr int patience = 15000;

// Thirty-two copies of one byte, so a test can build the same key or identifier again just by
// repeating the number, and two different numbers can't collide.
Bytes filled(std::uint8_t value)
{
    return Bytes(32, value);
}

// An invitation whose parts are well-formed 32-byte identifiers.
ManagedInvitation invitation()
{
    return ManagedInvitation::make(ManagedKeyEncoding::encode(filled(20)));
}

// The tests share one TestService, while each builds its own BackupHarness, with its own vaults
// and fake keychain, on top of it. The fixture doesn't reset the service between tests, so a fault
// or a held request that a test sets up has to be used up or released before that test ends.
class BackupViewTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not before each one, so the
    // service is started a single time.
    static void SetUpTestSuite() { s_service = std::make_unique<TestService>(); }
    // Destroys the service right after the last test of the suite. Left to the static pointer
    // alone, it would live until static destruction, after main has returned.
    static void TearDownTestSuite() { s_service.reset(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite; outside that span the pointer is
    // null.
    static TestService& service() { return *s_service; }

    // Picks a row of the "Back up to" picker as the user would.
    static void pick(const BackupHarness& harness, const QString& name)
    {
        // The ASSERT macros need a function returning void, and they leave only this helper: after
        // a failed pick the calling test goes on with the old destination.
        auto* picker = harness.find<QComboBox>("destinationPicker");
        ASSERT_NE(picker, nullptr);
        const int index = picker->findText(name);
        // findText gives -1 for a name that isn't offered, and the name is streamed so that the
        // failure says which row was wanted.
        ASSERT_GE(index, 0) << name.toStdString();
        picker->setCurrentIndex(index);
        // setCurrentIndex changes the row but doesn't emit activated, which QComboBox reserves for
        // a choice made by the user. Without this line a screen listening for activated would not
        // notice the pick.
        emit picker->activated(index);
    }

    // Returns the rows in display order, and comparing QStringLists is order-sensitive, so a test
    // that uses this also fixes which destination is listed first. Call it only when the picker
    // exists.
    static QStringList pickerRows(const BackupHarness& harness)
    {
        QStringList rows;
        auto* picker = harness.find<QComboBox>("destinationPicker");
        for (int index = 0; index < picker->count(); ++index) {
            rows << picker->itemText(index);
        }
        return rows;
    }

    // Runs the event loop until the vault stops syncing and returns false if that takes longer
    // than patience. It returns at once when no sync is running, so the action before it must
    // already have started one. Idle doesn't mean successful: callers look at syncError or the
    // vault's contents afterwards.
    static bool waitUntilIdle(AuthenticatorVault& vault)
    {
        return QTest::qWaitFor([&] { return !vault.isSyncing(); }, patience);
    }

private:
    static inline std::unique_ptr<TestService> s_service;
};

TEST_F(BackupViewTest, ThePickerOffersTheConfiguredDestinationsAndStartsAtTheFirst)
{
    // In the setup the first flag turns on the hosted service and the second iCloud. The picker
    // needs two destinations and the fixed "Back up to" row exactly one, so "both" has rows but no
    // backUpTo, "iCloud only" has the reverse, and "none" has neither.
    const struct {
        const char* name;
        BackupSetup setup;
        QStringList picker;
        std::optional<QString> backUpTo;
        VaultDestination destination;
    } cases[] = {
        { "both", { true, true }, { QStringLiteral("Google Cloud"), QStringLiteral("iCloud") },
            std::nullopt, VaultDestination::googleCloud },
        { "hosted only", { true, false }, {}, QStringLiteral("Google Cloud"),
            VaultDestination::googleCloud },
        { "iCloud only", { false, true }, {}, QStringLiteral("iCloud"),
            VaultDestination::cloudKit },
        { "none", { false, false }, {}, std::nullopt, VaultDestination::onDevice },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BackupHarness harness(service(), row.setup);
        const Uuid id = harness.addVault("Personal");
        // Signed in before the screen opens; otherwise the rows that have a destination would stop
        // at the sign-in section instead of reaching Connection::enable.
        harness.signIn();
        BackupView& view = harness.open(id);

        EXPECT_EQ(view.windowTitle(), QStringLiteral("Backup & Sync"));
        EXPECT_EQ(harness.text("vaultValue"), isolated(QStringLiteral("Personal")));
        EXPECT_EQ(harness.text("locationValue"), QStringLiteral("On This Device"));
        EXPECT_EQ(harness.shown("pickerRow"), !row.picker.isEmpty());
        if (!row.picker.isEmpty()) {
            EXPECT_EQ(pickerRows(harness), row.picker);
            EXPECT_EQ(harness.find<QComboBox>("destinationPicker")->currentText(),
                QStringLiteral("Google Cloud"));
        }
        EXPECT_EQ(harness.shown("backUpToRow"), row.backUpTo.has_value());
        if (row.backUpTo) {
            EXPECT_EQ(harness.text("backUpToValue"), *row.backUpTo);
        }
        EXPECT_EQ(view.destination(), row.destination);
        EXPECT_EQ(view.connection(),
            row.destination == VaultDestination::onDevice ? Connection::localNotice
                                                          : Connection::enable);
    }
}

TEST_F(BackupViewTest, APendingInviteThenAPendingShareThenALinkedInvitationDecideTheDestination)
{
    // Both destinations are configured for each row, so the picker would be offered if nothing had
    // settled the choice. The combined rows fix the ranking: "share and link" stays on iCloud
    // although a link alone leads to Google Cloud. A vault already backed up keeps its own
    // destination and the ordinary title, link or not.
    const struct {
        const char* name;
        LocalVault vault;
        bool linked;
        VaultDestination destination;
        std::optional<QString> backUpTo;
        QString title;
    } cases[] = {
        { "invite", VaultFixtures::validVault("pendingInvite"), false,
            VaultDestination::googleCloud, std::nullopt, QStringLiteral("Backup & Sync") },
        { "invite and link", VaultFixtures::validVault("pendingInvite"), true,
            VaultDestination::googleCloud, std::nullopt, QStringLiteral("Vault Invitation") },
        { "share", VaultFixtures::validVault("pendingShare"), false, VaultDestination::cloudKit,
            QStringLiteral("iCloud"), QStringLiteral("Backup & Sync") },
        { "share and link", VaultFixtures::validVault("pendingShare"), true,
            VaultDestination::cloudKit, QStringLiteral("iCloud"),
            QStringLiteral("Vault Invitation") },
        { "link", LocalVault {}, true, VaultDestination::googleCloud,
            QStringLiteral("Google Cloud"), QStringLiteral("Vault Invitation") },
        { "backed up to iCloud", VaultFixtures::validVault("cloudKit"), true,
            VaultDestination::cloudKit, std::nullopt, QStringLiteral("Backup & Sync") },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BackupHarness harness(service(), { true, true });
        const Uuid id = harness.addVault("Personal", row.vault);
        // Nobody signs in during this test, so the destination and the title have to follow from
        // the vault and the invitation alone.
        BackupView& view = row.linked ? harness.openLinked(id, invitation()) : harness.open(id);
        EXPECT_EQ(view.destination(), row.destination);
        EXPECT_FALSE(harness.shown("pickerRow"));
        EXPECT_EQ(harness.shown("backUpToRow"), row.backUpTo.has_value());
        if (row.backUpTo) {
            EXPECT_EQ(harness.text("backUpToValue"), *row.backUpTo);
        }
        EXPECT_EQ(view.windowTitle(), row.title);
    }
}

TEST_F(BackupViewTest, TheConnectionSectionsFollowTheirOrder)
{
    // Rows that meet several conditions at once fix the precedence. Signed out with a pending
    // invite gives the sign-in section, a pending invite with a link gives the waiting section,
    // and a backed-up vault with a link gives the backed-up sections. The first row is signed in
    // and still gets the local notice, because no destination is configured.
    const struct {
        const char* name;
        BackupSetup setup;
        LocalVault vault;
        bool signedIn;
        bool linked;
        Connection shown;
        const char* section;
    } cases[] = {
        { "nothing configured", { false, false }, {}, true, false, Connection::localNotice,
            "localNoticeSection" },
        { "signed out", {}, {}, false, false, Connection::signIn, "cloudSignIn" },
        { "sign-in before a pending invite", {}, VaultFixtures::validVault("pendingInvite"), false,
            false, Connection::signIn, "cloudSignIn" },
        { "pending invite", {}, VaultFixtures::validVault("pendingInvite"), true, false,
            Connection::waitingForApproval, "waitingSection" },
        { "an invite before a linked invitation", {}, VaultFixtures::validVault("pendingInvite"),
            true, true, Connection::waitingForApproval, "waitingSection" },
        { "pending share", { true, true }, VaultFixtures::validVault("pendingShare"), true, false,
            Connection::pendingShare, "pendingShareSection" },
        { "backed up before a linked invitation", {}, VaultFixtures::validVault("googleCloud"),
            true, true, Connection::backedUp, "backedUpSections" },
        { "linked invitation", {}, {}, true, true, Connection::invitation, "invitationSection" },
        { "on this device", {}, {}, true, false, Connection::enable, "enableSection" },
    };
    // The signed-out rows above name cloudSignIn, but this list holds signInPlace instead. Each
    // section is therefore counted once, and in those rows the single hit has to come from
    // signInPlace.
    const char* sections[] = { "localNoticeSection", "signInPlace", "waitingSection",
        "pendingShareSection", "backedUpSections", "invitationSection", "enableSection" };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BackupHarness harness(service(), row.setup);
        const Uuid id = harness.addVault("Personal", row.vault);
        if (row.signedIn) {
            harness.signIn();
        }
        BackupView& view = row.linked ? harness.openLinked(id, invitation()) : harness.open(id);
        EXPECT_EQ(view.connection(), row.shown);
        EXPECT_TRUE(harness.shown(row.section));
        // Checking the expected section alone would miss a second one left visible beside it. A
        // sum of exactly one rules that out, and also catches a middle that shows nothing.
        int shownSections = 0;
        for (const char* section : sections) {
            shownSections += harness.shown(section) ? 1 : 0;
        }
        EXPECT_EQ(shownSections, 1);
    }
}

TEST_F(BackupViewTest, SigningInAsksForTheInvitedAccountOnlyForALinkedInvitationOnThisDevice)
{
    BackupHarness harness(service());
    const Uuid onDevice = harness.addVault("Personal");
    const Uuid backedUp = harness.addVault("Work", VaultFixtures::validVault("googleCloud"));
    harness.openLinked(onDevice, invitation());
    EXPECT_EQ(harness.find<CloudSignInView>("cloudSignIn")->headerLabel()->text(),
        QStringLiteral("Sign in to request access"));
    // The same kind of link on a vault that is already backed up. The invitation doesn't apply
    // there, so the header has to fall back to the plain wording about syncing.
    harness.openLinked(backedUp, invitation());
    EXPECT_EQ(harness.find<CloudSignInView>("cloudSignIn")->headerLabel()->text(),
        QStringLiteral("Sign in to sync"));
}

TEST_F(BackupViewTest, PickingADestinationClearsTheFormsAndTheError)
{
    BackupHarness harness(service(), { true, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    BackupView& view = harness.open(id);
    // The first show opened nothing and cleared nothing.
    EXPECT_FALSE(harness.shown("restoreSection"));

    harness.click("restoreExistingBackupButton");
    ASSERT_TRUE(harness.shown("restoreSection"));
    // Key events rather than setText, so the field handles the text as it would from a keyboard.
    // The error is expected straight after the click, without running the event loop, which means
    // a malformed key is turned down before anything is requested from the service.
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "not a key");
    harness.click("restoreCodesButton");
    EXPECT_EQ(harness.text("errorLine"), messageOf(VaultError::Case::invalidRecoveryKey));

    // One pick has four effects to check: the new destination, the closed form, the emptied field
    // and the removed error. The emptied field matters on its own, since a form that is merely
    // hidden would bring the old key back when reopened.
    pick(harness, QStringLiteral("iCloud"));
    EXPECT_EQ(view.destination(), VaultDestination::cloudKit);
    EXPECT_FALSE(harness.shown("restoreSection"));
    EXPECT_TRUE(harness.find<QLineEdit>("recoveryKeyField")->text().isEmpty());
    EXPECT_FALSE(harness.shown("errorLine"));
    // The enable section speaks of iCloud and links to its screens.
    EXPECT_FALSE(harness.shown("acceptInvitationButton"));
    EXPECT_TRUE(harness.shown("addThisDeviceLink"));
    EXPECT_TRUE(harness.shown("joinICloudVaultLink"));
    EXPECT_EQ(harness.find<FormSection>("enableSection")->footerLabel()->text(),
        QStringLiteral("Your codes are encrypted on this device and backed up to the iCloud "
                       "account on this device."));
    harness.click("joinICloudVaultLink");
    // Depth 2 is the backup screen at the root plus the one just pushed.
    ASSERT_EQ(view.navigationStack()->depth(), 2);
    EXPECT_NE(qobject_cast<CloudKitShareRecipientView*>(view.navigationStack()->top()), nullptr);
}

TEST_F(BackupViewTest, TheRecoveryKeyShowsOnRequestAndHidesWhenTheWindowLeavesTheForeground)
{
    BackupHarness harness(service());
    const Uuid id = harness.addVault("Personal", VaultFixtures::validVault("googleCloud"));
    harness.signIn();
    BackupView& view = harness.open(id);
    // The phase when the screen came up counts as no change.
    view.setPhase(Qt::ApplicationInactive);
    ASSERT_EQ(view.connection(), Connection::backedUp);
    EXPECT_FALSE(harness.shown("recoveryKeyLabel"));
    EXPECT_FALSE(harness.shown("copyRecoveryKeyButton"));
    EXPECT_EQ(harness.text("toggleRecoveryKeyButton"), QStringLiteral("Show Recovery Key"));
    // Never synced here: "Sync Now" without "Last synced".
    EXPECT_TRUE(harness.shown("syncNowButton"));
    EXPECT_FALSE(harness.shown("lastSyncedRow"));

    harness.click("toggleRecoveryKeyButton");
    // Taken from the vault itself, so the label and later the clipboard are compared with the
    // source rather than with each other. The dereference relies on the fixture having a recovery
    // key.
    const QString key = QString::fromStdString(*harness.vault(id).recoveryKey());
    EXPECT_EQ(harness.text("recoveryKeyLabel"), key);
    EXPECT_EQ(harness.text("toggleRecoveryKeyButton"), QStringLiteral("Hide Recovery Key"));
    // Key, copy, hide: in that order down the section.
    const auto top
        = [&](const char* name) { return harness.find(name)->mapTo(&view, QPoint(0, 0)).y(); };
    EXPECT_LT(top("recoveryKeyLabel"), top("copyRecoveryKeyButton"));
    EXPECT_LT(top("copyRecoveryKeyButton"), top("toggleRecoveryKeyButton"));

    harness.click("copyRecoveryKeyButton");
    EXPECT_EQ(harness.clipboard.contents(), key);
    // The copied key lives for 60 seconds on the harness's clock: it is still there after 59 and
    // gone after 59 + 1. The clock is advanced by hand, so the test doesn't wait in real time.
    harness.clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(harness.clipboard.contents(), key);
    harness.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(harness.clipboard.contents(), std::nullopt);

    // The phase was last set to inactive, before the key was shown, so this is a real change and
    // one that must leave the key alone. Only the step from active back to inactive hides it.
    view.setPhase(Qt::ApplicationActive);
    EXPECT_TRUE(view.isShowingKey());
    view.setPhase(Qt::ApplicationInactive);
    EXPECT_FALSE(view.isShowingKey());
    EXPECT_FALSE(harness.shown("recoveryKeyLabel"));
    // Hiding the label is not enough; its text must be emptied too, so the widget no longer holds
    // the key.
    EXPECT_TRUE(harness.text("recoveryKeyLabel").isEmpty());
}

TEST_F(BackupViewTest, TheBackedUpSectionsFollowTheVaultsRole)
{
    // The unchanged participant fixture is expected to read "Reader", so the editor row needs just
    // its role replaced. The dereference relies on that fixture carrying sharedCloudKit.
    LocalVault editor = VaultFixtures::validVault("participant");
    editor.sharedCloudKit->role = ManagedVaultRole::editor;
    LocalVault firstUpload = VaultFixtures::validVault("cloudKit");
    // Revision 0 stands for a vault that hasn't been uploaded yet. It differs from the "iCloud
    // owner" row in this one value, so the missing owner section can be put down to the revision
    // alone.
    firstUpload.lastRevision = 0;
    // The recovery key section and the access section vary independently: a plain backup has the
    // first, a managed owner both, and a pending key rotation only the second. Someone an iCloud
    // vault is shared with gets neither, but sees their own role.
    const struct {
        const char* name;
        LocalVault vault;
        BackupSetup setup;
        bool recoveryKey;
        bool access;
        bool iCloudOwner;
        std::optional<QString> yourAccess;
    } cases[] = {
        { "plain backup", VaultFixtures::validVault("googleCloud"), {}, true, false, false, {} },
        { "managed owner", BackupHarness::managedOwner(), { true, false, true }, true, true, false,
            {} },
        { "key rotation pending", VaultFixtures::validVault("managedRotation"),
            { true, false, true }, false, true, false, {} },
        { "iCloud owner", VaultFixtures::validVault("cloudKit"), { false, true }, true, false, true,
            {} },
        { "iCloud before its first upload", firstUpload, { false, true }, true, false, false, {} },
        { "iCloud reader", VaultFixtures::validVault("participant"), { false, true }, false, false,
            false, QStringLiteral("Reader") },
        { "iCloud editor", editor, { false, true }, false, false, false, QStringLiteral("Editor") },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BackupHarness harness(service(), row.setup);
        const Uuid id = harness.addVault("Personal", row.vault);
        harness.signIn();
        BackupView& view = harness.open(id);
        ASSERT_EQ(view.connection(), Connection::backedUp);
        EXPECT_TRUE(harness.shown("syncSection"));
        EXPECT_EQ(harness.shown("recoveryKeySection"), row.recoveryKey);
        EXPECT_EQ(harness.shown("accessSection"), row.access);
        EXPECT_EQ(harness.shown("cloudKitOwnerSection"), row.iCloudOwner);
        EXPECT_EQ(harness.shown("sharingSection"), row.yourAccess.has_value());
        if (row.yourAccess) {
            EXPECT_EQ(harness.text("yourAccessValue"), *row.yourAccess);
        }
        // The owner's screen, built anew on every push.
        if (row.access) {
            harness.click("manageVaultAccessLink");
            ASSERT_EQ(view.navigationStack()->depth(), 2);
            EXPECT_NE(qobject_cast<VaultAccessView*>(view.navigationStack()->top()), nullptr);
            view.navigationStack()->pop();
        }
    }
}

// The verification code of a pending invitation, as a test hands it out: held at the gate, then
// the code or a failure.
QCoro::Task<std::string> heldCode(CallGate* gate, std::optional<std::string> code, int* calls)
{
    // Counted before the wait. A QCoro task starts running when it is called, so the counter goes
    // up even while the gate is closed.
    ++*calls;
    co_await gate->pass();
    // Thrown after the gate, so the failure reaches the awaiting caller at the same point where a
    // code would have.
    if (!code) {
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    co_return *code;
}

TEST_F(BackupViewTest, TheVerificationCodeComesAfterSignInAndStaysAbsentWhenItCannotBeHad)
{
    BackupHarness harness(service());
    const Uuid id = harness.addVault("Personal", VaultFixtures::validVault("pendingInvite"));
    // The gate, the counter and the answer are declared before the stack. Locals are destroyed in
    // reverse order, so these are still alive when the stack goes and the lambda's references stay
    // valid.
    CallGate gate;
    int calls = 0;
    std::optional<std::string> answer = "ABCD-EFGH-IJKL-MNOP";
    // Called on its own because the order in which C++ evaluates function arguments is
    // unspecified. This way library() has run before the constructor call below reads
    // harness.services.
    harness.library();
    auto* view = new BackupView(
        harness.vault(id), harness.library(), *harness.services, std::nullopt, [] {});
    // Starts from the engine's real calls and replaces just the one that fetches the code. It is
    // set before the stack is shown, so no fetch can go out to the engine first. The lambda reads
    // the answer anew on each call, which lets the test change the outcome between runs.
    InvitationCalls invitationCalls = InvitationCalls::engine();
    invitationCalls.verificationCode
        = [&](AuthenticatorVault&) { return heldCode(&gate, answer, &calls); };
    view->setInvitationCalls(invitationCalls);
    NavigationStack stack(view);
    stack.show();
    // isVisibleTo asks whether the label would show if the screen did, so the result doesn't
    // depend on the state of the window.
    const auto codeShown = [&] {
        return view->findChild<QLabel*>(QStringLiteral("verificationCodeLabel"))->isVisibleTo(view);
    };

    // Signed out: nothing to fetch.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(view->connection(), Connection::signIn);

    // A sign-in fetches it without anything else.
    harness.signIn();
    ASSERT_EQ(view->connection(), Connection::waitingForApproval);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view->verificationCode(), QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
    EXPECT_TRUE(codeShown());
    view->findChild<QPushButton*>(QStringLiteral("copyVerificationCodeButton"))->click();
    EXPECT_EQ(harness.clipboard.contents(), QStringLiteral("ABCD-EFGH-IJKL-MNOP"));

    // A run cancelled by a new key (signed out while it waits) leaves no code behind.
    gate.close();
    harness.signIn("dave@example.org");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view->verificationCode(), std::nullopt);
    // Lets the removal of the stored session succeed, so that the sign-out on the next line goes
    // through.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::remove, 0);
    harness.library().accountDidSignOut();
    gate.open();
    // A check that nothing happens has no condition to wait for. The fixed 50 ms give the released
    // run a chance to deliver a late code, which the next line would then catch.
    QTest::qWait(50);
    EXPECT_EQ(view->verificationCode(), std::nullopt);

    // A failure is not shown: the code is simply absent.
    answer.reset();
    harness.signIn();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(view->verificationCode(), std::nullopt);
    EXPECT_FALSE(codeShown());
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("errorLine"))->isVisibleTo(view));
    EXPECT_TRUE(
        view->findChild<QPushButton*>(QStringLiteral("checkApprovalButton"))->isVisibleTo(view));
}

TEST_F(BackupViewTest, CheckingForApprovalBeforeTheOwnerApprovedSaysSo)
{
    BackupHarness harness(service());
    const Uuid id = harness.addVault("Team", VaultFixtures::validVault("pendingInvite"));
    harness.signIn();
    BackupView& view = harness.open(id);
    ASSERT_EQ(view.connection(), Connection::waitingForApproval);
    EXPECT_FALSE(harness.shown("notApprovedNotice"));

    harness.click("checkApprovalButton");
    // The check is a real request to the test service, so its outcome arrives through the event
    // loop and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("notApprovedNotice"); }, patience));
    EXPECT_EQ(harness.text("notApprovedNotice"),
        QStringLiteral("The owner hasn\u2019t approved this device yet. Check again once they "
                       "have."));
    // "Not approved yet" is an expected answer, so it appears as a notice and the screen's error
    // stays empty.
    EXPECT_EQ(view.error(), std::nullopt);
    EXPECT_EQ(view.connection(), Connection::waitingForApproval);

    // It belongs to that check: gone once the wait is left, not back when it returns.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::remove, 0);
    harness.library().accountDidSignOut();
    ASSERT_EQ(view.connection(), Connection::signIn);
    harness.signIn();
    ASSERT_EQ(view.connection(), Connection::waitingForApproval);
    EXPECT_FALSE(harness.shown("notApprovedNotice"));
}

TEST_F(BackupViewTest, ASignOutTheKeychainRefusesChangesNothingAndOneThatWorksClearsTheForms)
{
    BackupHarness harness(service());
    const Uuid onDevice = harness.addVault("Personal");
    const Uuid backedUp = harness.addVault("Work", VaultFixtures::validVault("googleCloud"));
    harness.signIn();
    BackupView& view = harness.open(onDevice);
    EXPECT_FALSE(harness.shown("copyAccountIDButton"));
    harness.click("restoreExistingBackupButton");
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "ABCD");

    // Makes the keychain refuse the removal; the same number must come back in the message.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::remove, -25293);
    harness.click("signOutButton");
    EXPECT_EQ(harness.text("errorLine"),
        QStringLiteral("The local vault couldn\u2019t be accessed (Keychain -25293)."));
    EXPECT_TRUE(harness.account->hasSession());
    // Zero here fixes the order of a sign-out: the stored session is removed first, and Google is
    // told only once that has worked. The other way round, a refusal would leave the account half
    // signed out.
    EXPECT_EQ(harness.google->signOuts, 0);
    EXPECT_TRUE(harness.shown("restoreSection"));
    EXPECT_EQ(harness.find<QLineEdit>("recoveryKeyField")->text(), QStringLiteral("ABCD"));
    EXPECT_TRUE(harness.shown("accountSection"));
    static_cast<void>(view);

    // Opens the second vault in the same harness. It reaches the backed-up sections only because
    // the refused sign-out left the session in place.
    BackupView& backedUpView = harness.open(backedUp);
    harness.click("toggleRecoveryKeyButton");
    ASSERT_TRUE(backedUpView.isShowingKey());
    // The refusal set above has to be replaced, or this sign-out would fail as well.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::remove, 0);
    harness.click("signOutButton");
    EXPECT_FALSE(harness.account->hasSession());
    EXPECT_EQ(harness.google->signOuts, 1);
    EXPECT_FALSE(backedUpView.isShowingKey());
    EXPECT_FALSE(harness.shown("accountSection"));
    EXPECT_FALSE(harness.shown("errorLine"));
    EXPECT_EQ(backedUpView.connection(), Connection::signIn);
}

TEST_F(BackupViewTest, RestoreUsesTheDestinationOfTheTapAndDoneStillClosesWhileItSyncs)
{
    BackupHarness harness(service(), { true, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    // One seed serves both ends: the backup is stored under it, and the recovery key typed below
    // is derived from it. That is why the key opens this backup.
    const Bytes seed = filled(42);
    LocalVault backup = VaultFixtures::vaultWithCodes(2);
    harness.putBackup(seed, backup.document);
    BackupView& view = harness.open(id);
    AuthenticatorVault& vault = harness.vault(id);
    harness.click("restoreExistingBackupButton");
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"),
        QString::fromStdString(VaultCrypto::recoveryKey(seed)));

    // The service keeps this request unanswered until release(), which freezes the restore
    // halfway. It has to be set before the click that sends the request.
    service().fault("GET", "/v1/vault", "hold");
    harness.click("restoreCodesButton");
    // Waits until the request has actually reached the service, so the checks and the change of
    // destination below are sure to happen in the middle of the restore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service().held() == 1; }, patience));
    EXPECT_TRUE(vault.isSyncing());
    EXPECT_FALSE(harness.find("formContent")->isEnabled());
    EXPECT_TRUE(harness.shown("syncingRow"));
    // The destination changes while the restore runs.
    pick(harness, QStringLiteral("iCloud"));
    EXPECT_EQ(view.destination(), VaultDestination::cloudKit);
    // In the sheet's bar, not in the form.
    auto* done = harness.sheet()->findChild<QPushButton*>(QStringLiteral("doneButton"));
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(done->isEnabled());
    done->click();
    // The sheet goes away through the event loop, hence the wait. The view went with it, so from
    // here on the test uses only the vault.
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.sheet() == nullptr; }, patience));

    service().release();
    ASSERT_TRUE(waitUntilIdle(vault));
    // Google Cloud was selected at the tap and iCloud when the answer came. The restore has to
    // keep the first, and it has to finish although its screen is closed.
    EXPECT_EQ(vault.local().destination(), VaultDestination::googleCloud);
    EXPECT_EQ(vault.codes().size(), 2U);
    EXPECT_EQ(vault.local().recoverySeed, seed);
}

TEST_F(BackupViewTest, RequestingAccessChecksTheVaultAndTheOtherVaultsFirst)
{
    // Kept as one object because its vaultID is used twice: in the other vault's pending invite
    // and in the link that opens the screen. The conflict exists only if the two are equal.
    const ManagedInvitation linked = invitation();
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Team");
    LocalVault waiting = VaultFixtures::validVault("pendingInvite");
    waiting.pendingInvite->vaultID = linked.vaultID;
    const Uuid other = harness.addVault("Other", waiting);
    harness.signIn();
    BackupView& view = harness.openLinked(id, linked);
    AuthenticatorVault& vault = harness.vault(id);
    ASSERT_EQ(view.connection(), Connection::invitation);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Vault Invitation"));

    // Another vault waits to join the same managed vault.
    harness.click("requestLinkedAccessButton");
    // Expected directly after the click, so the comparison with the other vaults happens before
    // any request; the next line confirms that nothing was recorded in this vault.
    EXPECT_EQ(view.error(), messageOf(VaultError::Case::backupAlreadyConnected));
    EXPECT_FALSE(vault.local().pendingInvite);
    static_cast<void>(other);

    // A code added since the button was drawn.
    {
        // Blocks the vault's signals while the code is added, so the screen doesn't hear of it and
        // leaves the button enabled. The click then has to look at the vault itself. The braces
        // end the blocking before the reload below, which needs the signals.
        const QSignalBlocker quiet(vault);
        vault.add({ OTPAuthURI::parse("otpauth://totp/Example:a?secret=JBFHX9CSUMMI2IFV") });
    }
    harness.click("requestLinkedAccessButton");
    // The other vault is still waiting for the same managed vault, yet the error is now about this
    // vault not being empty. That check therefore comes before the comparison with the others.
    EXPECT_EQ(view.error(), messageOf(VaultError::Case::inviteNeedsEmptyVault));
    vault.reload();
    EXPECT_FALSE(harness.find<QPushButton>("requestLinkedAccessButton")->isEnabled());
}

TEST_F(BackupViewTest, ATypedInvitationIsParsedAsTypedAndKeptWhenItFails)
{
    BackupHarness harness(service(), { true, false, true });
    const Uuid id = harness.addVault("Personal");
    harness.signIn();
    BackupView& view = harness.open(id);
    harness.click("acceptInvitationButton");
    ASSERT_TRUE(harness.shown("acceptInvitationSection"));
    EXPECT_FALSE(harness.find<QPushButton>("requestAccessButton")->isEnabled());
    // An empty field keeps the button disabled, but three spaces enable it: the text isn't trimmed
    // first. Parsing then rejects it, and the field must keep exactly what was typed so the user
    // can correct it.
    QTest::keyClicks(harness.find<QLineEdit>("invitationCodeField"), "   ");
    harness.click("requestAccessButton");
    EXPECT_EQ(view.error(), messageOf(VaultError::Case::invalidInvite));
    EXPECT_EQ(harness.find<QLineEdit>("invitationCodeField")->text(), QStringLiteral("   "));
    EXPECT_TRUE(harness.shown("acceptInvitationSection"));
    // The two forms never show together.
    harness.click("restoreExistingBackupButton");
    EXPECT_FALSE(harness.shown("acceptInvitationSection"));
    EXPECT_TRUE(harness.shown("restoreSection"));
}

TEST_F(BackupViewTest, EnablingABackupLeadsToItsLastSyncAndItsRecoveryKey)
{
    BackupHarness harness(service());
    LocalVault contents = VaultFixtures::vaultWithCodes(1);
    const Uuid id = harness.addVault("Personal", contents);
    harness.signIn("erin@example.org");
    BackupView& view = harness.open(id);
    AuthenticatorVault& vault = harness.vault(id);
    ASSERT_EQ(view.connection(), Connection::enable);
    EXPECT_EQ(harness.find<FormSection>("enableSection")->footerLabel()->text(),
        QStringLiteral("Your codes are encrypted on this device before they\u2019re backed up to "
                       "Google Cloud."));

    harness.click("enableBackupButton");
    ASSERT_TRUE(waitUntilIdle(vault));
    // The message is streamed only when the assertion fails, that is, when there is an error to
    // dereference.
    ASSERT_FALSE(vault.syncError()) << vault.syncError()->toStdString();
    EXPECT_EQ(view.connection(), Connection::backedUp);
    EXPECT_EQ(harness.text("locationValue"), QStringLiteral("Google Cloud"));
    EXPECT_TRUE(harness.shown("lastSyncedRow"));
    EXPECT_EQ(harness.text("lastSyncedValue"), QStringLiteral("now"));
    // No sync happens in between, so the label has to follow the clock on its own: "now" becomes
    // "5 minutes ago".
    harness.clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(harness.text("lastSyncedValue"), QStringLiteral("5 minutes ago"));
    EXPECT_TRUE(harness.shown("recoveryKeySection"));

    // "Sync Now" leaves its failure to the vault's sync error, which the line shows.
    service().fault("GET", "/v1/vault", "status", 503);
    harness.click("syncNowButton");
    ASSERT_TRUE(waitUntilIdle(vault));
    ASSERT_TRUE(vault.syncError());
    EXPECT_EQ(harness.text("errorLine"), *vault.syncError());
    // The failed sync sets nothing on the screen itself; the error line gets its text from the
    // vault.
    EXPECT_EQ(view.error(), std::nullopt);
    // The screen's own failure goes first.
    harness.keychain.items.answer(FakeKeychainBackend::Operation::remove, -25293);
    harness.click("signOutButton");
    EXPECT_EQ(harness.text("errorLine"),
        QStringLiteral("The local vault couldn\u2019t be accessed (Keychain -25293)."));
    // A successful sync clears the vault's error and starts "Last synced" over at "now". It also
    // shows that the refused sign-out left the account usable.
    harness.click("syncNowButton");
    ASSERT_TRUE(waitUntilIdle(vault));
    EXPECT_FALSE(vault.syncError());
    EXPECT_EQ(harness.text("lastSyncedValue"), QStringLiteral("now"));
}

TEST_F(BackupViewTest, ASecondComputerRestoresWhatTheFirstBackedUpWithTheCopiedKey)
{
    // Both computers sign in as this subject, so the second one reaches the account the first
    // backed up to.
    const std::string subject = "heidi@example.org";
    QString key;
    {
        // The block destroys the first computer before the second is created. What passes between
        // them is the backup held by the service and the copied key, nothing from the first vault.
        BackupHarness first(service());
        const Uuid id = first.addVault("Personal", VaultFixtures::vaultWithCodes(2));
        BackupView& view = first.open(id);
        AuthenticatorVault& vault = first.vault(id);
        ASSERT_EQ(view.connection(), Connection::signIn);
        // The test answers in the browser the sign-in opens.
        first.expectBrowser(subject);
        first.click("googleSignInButton");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view.connection() == Connection::enable; }, patience));

        first.click("enableBackupButton");
        ASSERT_TRUE(waitUntilIdle(vault));
        ASSERT_EQ(view.connection(), Connection::backedUp);
        EXPECT_EQ(first.text("lastSyncedValue"), QStringLiteral("now"));
        first.click("toggleRecoveryKeyButton");
        first.click("copyRecoveryKeyButton");
        ASSERT_TRUE(first.clipboard.contents());
        // Copied out of the clipboard now, because that clipboard belongs to the harness that ends
        // with this block.
        key = *first.clipboard.contents();
    }

    BackupHarness second(service());
    const Uuid id = second.addVault("Personal");
    BackupView& view = second.open(id);
    AuthenticatorVault& vault = second.vault(id);
    second.expectBrowser(subject);
    second.click("googleSignInButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.connection() == Connection::enable; }, patience));
    second.click("restoreExistingBackupButton");
    QTest::keyClicks(second.find<QLineEdit>("recoveryKeyField"), key);
    second.click("restoreCodesButton");
    // Waits first for the backed-up state and then for idle. A wait for idle alone could return
    // before the restore had got anywhere.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.connection() == Connection::backedUp; }, patience));
    ASSERT_TRUE(waitUntilIdle(vault));
    EXPECT_EQ(view.error(), std::nullopt);
    EXPECT_EQ(vault.codes().size(), 2U);
    EXPECT_FALSE(second.shown("restoreSection"));
    EXPECT_TRUE(second.find<QLineEdit>("recoveryKeyField")->text().isEmpty());
}

} // namespace
} // namespace tallykeep
