// ScreenStates: the tours, each over a harness of its own: the "Backup & Sync" sheet and the
// invitation sheet that leads to it (BackupHarness), the sharing and access screens on two or
// three computers at once (SharingHarness). Presses and typed text go where a person's would: a
// button or field takes the focus before it is pressed or typed into, as Tab or a click gives it;
// a tour waits for each step's work before it reports the step. The focus each step expects is
// where a person looks for it next: the first field of a form a step revealed, else its first
// control; after an error, the field it is about; after an action that revealed nothing, the
// control that acted; on a screen just opened or pushed, its first field, else its first
// control; back from a dialog, the control that opened it.
#include "ScreenStates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "BackupHarness.h"
#include "Pictures.h"
#include "SharingHarness.h"
#include "TaskRunner.h"
#include "VaultFixtures.h"
#include "access/VaultAccessView.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "invitation/VaultInvitationLinkView.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

ExpectedFocus::ExpectedFocus(QString key, bool byText)
    : m_key(std::move(key))
    , m_byText(byText)
{
}

ExpectedFocus ExpectedFocus::named(const char* objectName)
{
    return { QLatin1String(objectName), false };
}

ExpectedFocus ExpectedFocus::labelled(const char* text)
{
    return { QString::fromUtf8(text), true };
}

bool ExpectedFocus::matches(const QWidget* widget) const
{
    if (widget == nullptr) {
        return false;
    }
    if (!m_byText) {
        return widget->objectName() == m_key;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button != nullptr && QString(button->text()).remove(QLatin1Char('&')) == m_key) {
        return true;
    }
    return widget->accessibleName() == m_key;
}

QString ExpectedFocus::description() const
{
    return m_byText ? QStringLiteral("\"") + m_key + QStringLiteral("\"") : m_key;
}

namespace {

using Pictures::defaultSheet;
using Pictures::smallestSheet;
constexpr int patience = 15000;

ManagedInvitation invitation()
{
    return ManagedInvitation::make(ManagedKeyEncoding::encode(Bytes(32, 20)));
}

// The longest name a person might give, without a space.
const std::string unbroken(64, 'W');

ExpectedFocus focusOn(const char* objectName)
{
    return ExpectedFocus::named(objectName);
}

// A person presses a button with the focus on it (Tab took it there, or the click did): a
// program's click() would leave the focus where it was, and with it the fault of a step that
// leaves the focus on the button that revealed something.
void press(const QWidget* root, const char* name)
{
    auto* button = screen::find<QAbstractButton>(root, name);
    ASSERT_NE(button, nullptr) << name;
    button->setFocus(Qt::TabFocusReason);
    screen::click(root, name);
}

// Pasted into the field a person first put the focus in.
void pasteInto(const QWidget* root, const char* name, const QString& text)
{
    auto* field = screen::find<QLineEdit>(root, name);
    ASSERT_NE(field, nullptr) << name;
    field->setFocus(Qt::TabFocusReason);
    screen::paste(root, name, text);
}

void localNotice(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { false, false });
    harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
    // Nothing on the screen takes keys: the bar's "Done" holds the focus.
    tour.open(harness.sheet(), focusOn("doneButton"));
    tour.step(harness.sheet(), focusOn("doneButton"), QStringLiteral("backup-01-local-notice"));
}

void signInSection(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
    tour.open(harness.sheet(), focusOn("destinationPicker"));
    tour.step(harness.sheet(), focusOn("destinationPicker"), QStringLiteral("backup-02-sign-in"));
}

void enableRestoreAccept(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("enableBackupButton"));
    tour.step(sheet, focusOn("enableBackupButton"), QStringLiteral("backup-03-enable-google"));
    press(harness.view(), "restoreExistingBackupButton");
    tour.step(sheet, focusOn("recoveryKeyField"));
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "not a key");
    press(harness.view(), "restoreCodesButton");
    tour.step(sheet, focusOn("recoveryKeyField"), QStringLiteral("backup-04-restore-with-error"));
    press(harness.view(), "acceptInvitationButton");
    tour.step(sheet, focusOn("invitationCodeField"), QStringLiteral("backup-05-accept-invitation"));
}

void picker(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("destinationPicker"));
    tour.step(sheet, focusOn("destinationPicker"), QStringLiteral("backup-06-picker"));
    auto* destinations = harness.find<QComboBox>("destinationPicker");
    ASSERT_NE(destinations, nullptr);
    destinations->setCurrentIndex(destinations->findText(QStringLiteral("iCloud")));
    emit destinations->activated(destinations->currentIndex());
    // A choice made in the picker keeps the focus there, to choose again.
    tour.step(sheet, focusOn("destinationPicker"), QStringLiteral("backup-07-enable-icloud"));
}

void waitingForApproval(ScreenTour& tour)
{
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault("Team", VaultFixtures::validVault("pendingInvite"));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("checkApprovalButton"));
    tour.step(
        sheet, focusOn("checkApprovalButton"), QStringLiteral("backup-08-waiting-for-approval"));
    press(harness.view(), "clearRequestButton");
    QMessageBox* confirmation = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        confirmation = harness.view()->findChild<QMessageBox*>();
        return confirmation != nullptr && confirmation->isVisible();
    }));
    // What clears nothing is the default: a stray Return keeps the request.
    tour.open(confirmation, ExpectedFocus::labelled("Cancel"));
    tour.step(
        confirmation, ExpectedFocus::labelled("Cancel"), QStringLiteral("backup-09-clear-request"));
    confirmation->reject();
    tour.step(sheet, focusOn("clearRequestButton"));
    // Asked before the owner approved: the sheet says so, and the focus stays to ask again.
    press(harness.view(), "checkApprovalButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("notApprovedNotice"); }, patience));
    tour.step(sheet, focusOn("checkApprovalButton"), QStringLiteral("backup-23-not-approved-yet"));
}

void pendingShare(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    const Uuid id = harness.addVault("Family", VaultFixtures::validVault("pendingShare"));
    harness.signIn();
    harness.open(id);
    tour.open(harness.sheet(), focusOn("pendingShareLink"));
    tour.step(
        harness.sheet(), focusOn("pendingShareLink"), QStringLiteral("backup-10-pending-share"));
}

void linkedInvitation(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault("Team");
    harness.openLinked(id, invitation());
    QWidget* stack = harness.view()->window();
    tour.open(stack, focusOn("googleSignInButton"));
    tour.step(stack, focusOn("googleSignInButton"), QStringLiteral("backup-11-invitation-sign-in"));
    // Signed in (as through the browser): the request replaces the sign-in the focus was in.
    harness.signIn();
    tour.step(stack, focusOn("requestLinkedAccessButton"),
        QStringLiteral("backup-12-invitation-request-access"));
}

void syncingThenBackedUp(ScreenTour& tour)
{
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("enableBackupButton"));
    AuthenticatorVault& vault = harness.vault(id);
    // Held at the service while the picture is taken.
    tour.service().fault("GET", "/v1/vault", "hold");
    press(harness.view(), "enableBackupButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour.service().held() == 1; }, patience));
    tour.meanwhile(sheet, QStringLiteral("backup-13-syncing"));
    tour.service().release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.isSyncing(); }, patience));
    // The backed-up vault's sections took the place of the button.
    tour.step(sheet, focusOn("syncNowButton"));
    harness.clock.advance(std::chrono::minutes(5));
    tour.step(sheet, focusOn("syncNowButton"), QStringLiteral("backup-14-backed-up"));
    // A toggle that shows and hides keeps the focus, to hide again.
    press(harness.view(), "toggleRecoveryKeyButton");
    tour.step(
        sheet, focusOn("toggleRecoveryKeyButton"), QStringLiteral("backup-15-recovery-key-shown"));
}

// Into a screen an owner reaches from the sheet, and back with Escape: pushed, it starts on its
// first field; popped, the focus is back on the link that opened it, not on the sheet's first
// control.
void approvalAndBack(ScreenTour& tour, BackupHarness& harness)
{
    press(harness.view(), "approveAnotherDeviceLink");
    tour.step(harness.sheet(), focusOn("pastedCode"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    tour.step(harness.sheet(), focusOn("approveAnotherDeviceLink"));
}

// A vault backed up in one of the roles a computer can hold, and what more is done in it.
std::function<void(ScreenTour&)> role(const char* fixture, BackupSetup setup, const char* picture,
    void (*more)(ScreenTour&, BackupHarness&) = nullptr)
{
    return [fixture, setup, picture, more](ScreenTour& tour) {
        BackupHarness harness(tour.service(), setup);
        LocalVault contents = VaultFixtures::validVault(fixture);
        contents.lastRevision = std::max<std::uint64_t>(contents.lastRevision, 2);
        const Uuid id = harness.addVault("Shared", contents);
        harness.signIn();
        harness.open(id);
        tour.open(harness.sheet(), focusOn("syncNowButton"));
        tour.step(harness.sheet(), focusOn("syncNowButton"), QString::fromLatin1(picture));
        if (more != nullptr) {
            more(tour, harness);
        }
    };
}

void longNameAcceptSmallest(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true, true });
    const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("destinationPicker"));
    press(harness.view(), "acceptInvitationButton");
    tour.step(sheet, focusOn("invitationCodeField"));
    QTest::keyClicks(harness.find<QLineEdit>("invitationCodeField"), "not an invitation");
    press(harness.view(), "requestAccessButton");
    tour.step(
        sheet, focusOn("invitationCodeField"), QStringLiteral("backup-19-long-name-smallest"));
}

void managedKeySmallest(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault(unbroken, BackupHarness::managedOwner());
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("syncNowButton"));
    press(harness.view(), "toggleRecoveryKeyButton");
    tour.step(sheet, focusOn("toggleRecoveryKeyButton"),
        QStringLiteral("backup-20-managed-key-smallest"));
    press(harness.view(), "copyRecoveryKeyButton");
    tour.step(
        sheet, focusOn("copyRecoveryKeyButton"), QStringLiteral("backup-21-copied"), defaultSheet);
}

void signInAddress(ScreenTour& tour)
{
    // No browser opens: the sign-in shows its address to copy while it waits.
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(1));
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet, focusOn("googleSignInButton"));
    // The step shows its "Cancel" first, then the address below it.
    press(harness.view(), "googleSignInButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("unopenedPageRow"); }, patience));
    tour.step(
        sheet, focusOn("cancelSignInButton"), QStringLiteral("backup-22-sign-in-address-smallest"));
    // Given up: back on the button to try again.
    press(harness.view(), "cancelSignInButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.shown("signingInRow"); }, patience));
    tour.step(sheet, focusOn("googleSignInButton"));
}

void invitationSheet(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    harness.addVault("Personal", VaultFixtures::vaultWithCodes(2));
    VaultInvitationLinkView view(harness.library(), invitation(), &harness.window);
    view.setScreenServices(harness.services.get());
    tour.open(&view, focusOn("nameField"));
    tour.step(&view, focusOn("nameField"), QStringLiteral("invitation-1-choose-a-vault"));
    QTest::keyClicks(view.findChild<QLineEdit*>(QStringLiteral("nameField")),
        QString(64, QLatin1Char('W')) + QStringLiteral(" ") + QString(80, QLatin1Char('x')));
    harness.keychain.items.answer(FakeKeychainBackend::Operation::add, -25308);
    press(&view, "createEmptyVaultButton");
    tour.step(
        &view, focusOn("nameField"), QStringLiteral("invitation-2-failed-smallest"), smallestSheet);
}

void iCloudSharing(ScreenTour& tour)
{
    using screen::settle;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    TestService& service = tour.service();
    Computer owner(service, world, "alice");
    owner.signIn("alice@example.org");
    AuthenticatorVault& shared
        = owner.vault(owner.addVault("Family", VaultFixtures::vaultWithCodes(3)));
    owner.finish(shared.enableBackup(VaultDestination::cloudKit));
    shared.cancelPendingSync();
    Computer other(service, world, "alice");
    other.signIn("alice@example.org");
    AuthenticatorVault& added = other.vault(other.addVault("Personal"));
    Computer person(service, world, "bob");
    person.signIn("bob@example.org");
    AuthenticatorVault& joining = person.vault(person.addVault("Joined"));

    // The request made, what a person does next is to copy it for the other device.
    auto& request = other.show(new CloudKitAddDeviceView(added, other.library(), *other.services));
    tour.open(other.stack(), focusOn("requestButton"));
    press(&request, "requestButton");
    settle(request);
    tour.step(other.stack(), focusOn("copyRequestButton"));
    press(&request, "copyRequestButton");
    settle(request);
    tour.step(
        other.stack(), focusOn("copyRequestButton"), QStringLiteral("sharing-1-add-this-device"));

    auto& approve = owner.show(new CloudKitApproveDeviceView(shared, *owner.services));
    tour.open(owner.stack(), focusOn("pastedCode"));
    pasteInto(&approve, "pastedCode", *other.clipboard.contents());
    press(&approve, "reviewButton");
    settle(approve);
    tour.step(owner.stack(), focusOn("approveButton"), QStringLiteral("sharing-2-approve-review"));
    press(&approve, "approveButton");
    settle(approve);
    tour.step(
        owner.stack(), focusOn("copyApprovalButton"), QStringLiteral("sharing-3-approve-done"));

    auto& asking
        = person.show(new CloudKitShareRecipientView(joining, person.library(), *person.services));
    tour.open(person.stack(), focusOn("requestButton"));
    press(&asking, "requestButton");
    settle(asking);
    tour.step(person.stack(), focusOn("copyRequestButton"));
    press(&asking, "copyRequestButton");
    settle(asking);
    tour.step(
        person.stack(), focusOn("copyRequestButton"), QStringLiteral("sharing-4-join-request"));

    auto& sharing = owner.show(new CloudKitShareOwnerView(shared, *owner.services));
    settle(sharing);
    tour.open(owner.stack(), focusOn("input"));
    pasteInto(&sharing, "input", *person.clipboard.contents());
    press(&sharing, "reviewButton");
    settle(sharing);
    // The review's first control: the access to give, then its approval.
    tour.step(owner.stack(), focusOn("rolePicker"), QStringLiteral("sharing-5-share-review"));
    press(&sharing, "approveButton");
    settle(sharing);
    tour.step(
        owner.stack(), focusOn("copyLinkButton"), QStringLiteral("sharing-6-share-invitation"));

    CloudKitInvitationLinkView sheet(person.library(), *sharing.invitation(), *person.services,
        [](std::function<void()>) { return new QLabel(QStringLiteral("Sign in")); });
    tour.open(&sheet, focusOn("openButton"));
    tour.step(&sheet, focusOn("openButton"), QStringLiteral("sharing-7-invitation-sheet"),
        QSize(CloudKitInvitationLinkView::minimumWidth, CloudKitInvitationLinkView::minimumHeight));
}

void vaultAccess(ScreenTour& tour)
{
    using screen::settle;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    TestService& service = tour.service();
    Computer owner(service, world, "carol");
    owner.signIn("carol@example.org");
    AuthenticatorVault& team
        = owner.vault(owner.addVault("Team", VaultFixtures::vaultWithCodes(2)));
    owner.finish(team.enableBackup(VaultDestination::googleCloud));
    team.cancelPendingSync();
    Computer member(service, world, "dave");
    member.signIn("dave@example.org");
    AuthenticatorVault& joined = member.vault(member.addVault("Joined"));

    auto& access = owner.show(new VaultAccessView(team, *owner.services));
    screen::waitUntil([&access] { return access.access().has_value(); });
    QWidget* stack = owner.stack();
    tour.open(stack, focusOn("recipientField"));
    tour.step(stack, focusOn("recipientField"));
    pasteInto(&access, "recipientField", QString::fromStdString(member.accountID()));
    press(&access, "createButton");
    settle(access);
    tour.step(stack, focusOn("copyLinkButton"));
    static_cast<void>(
        TaskRunner::finish(member.library().acceptInvitation(*access.invitation(), &joined)));
    press(stack, "refreshButton");
    settle(access);
    tour.step(stack, focusOn("refreshButton"), QStringLiteral("sharing-8-vault-access-claimed"));

    // The longest account an invitation may name, and a link pasted where an account goes.
    pasteInto(&access, "recipientField", QString(128, QLatin1Char('m')));
    press(&access, "createButton");
    settle(access);
    tour.step(stack, focusOn("copyLinkButton"));
    pasteInto(&access, "recipientField", access.invitationLink().value_or(QString()));
    tour.step(stack, focusOn("recipientField"),
        QStringLiteral("sharing-9-vault-access-long-smallest"), smallestSheet);
    // Down the rows by a program step, as Tab would: the form follows the focus.
    screen::find(&access, "cancelInvitationButton")->setFocus(Qt::TabFocusReason);
    tour.step(stack, focusOn("cancelInvitationButton"),
        QStringLiteral("sharing-10-vault-access-rows-smallest"), smallestSheet);

    // One account too long, with Return in the field: refused, in view, and the link of the
    // earlier invitation gone.
    auto* recipient = screen::find<QLineEdit>(&access, "recipientField");
    pasteInto(&access, "recipientField", QString(129, QLatin1Char('m')));
    QTest::keyClick(recipient, Qt::Key_Return);
    settle(access);
    tour.step(stack, focusOn("recipientField"),
        QStringLiteral("sharing-12-vault-access-refused-smallest"), smallestSheet);

    // A desktop without a mail program.
    QTemporaryDir applications;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", applications.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", applications.path().toLocal8Bit());
    pasteInto(&access, "recipientField", QString(128, QLatin1Char('n')));
    press(&access, "createButton");
    settle(access);
    tour.step(stack, focusOn("copyLinkButton"));
    press(&access, "shareButton");
    auto* alert = access.findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    if (alert != nullptr) {
        tour.open(alert, focusOn("okButton"));
        tour.step(alert, focusOn("okButton"), QStringLiteral("sharing-11-no-mail-program"));
        alert->close();
        tour.step(stack, focusOn("shareButton"));
    } else {
        ADD_FAILURE() << "no alert";
    }
    qputenv("XDG_DATA_HOME", dataHome);
    qputenv("XDG_DATA_DIRS", dataDirs);
    QLocale::setDefault(QLocale::system());
}

} // namespace

const std::vector<ScreenState>& screenStates()
{
    static const std::vector<ScreenState> states {
        { "BackupLocalNotice", defaultSheet, localNotice },
        { "BackupSignIn", defaultSheet, signInSection },
        { "BackupEnableRestoreAccept", defaultSheet, enableRestoreAccept },
        { "BackupPicker", defaultSheet, picker },
        { "BackupWaitingForApproval", defaultSheet, waitingForApproval },
        { "BackupPendingShare", defaultSheet, pendingShare },
        { "BackupLinkedInvitation", defaultSheet, linkedInvitation },
        { "BackupSyncingThenBackedUp", defaultSheet, syncingThenBackedUp },
        { "BackupManagedOwner", defaultSheet,
            role("managedOwnerNew", { true, false, true }, "backup-16-managed-owner") },
        { "BackupICloudOwner", defaultSheet,
            role("cloudKit", { false, true }, "backup-17-icloud-owner", approvalAndBack) },
        { "BackupICloudReader", defaultSheet,
            role("participant", { false, true }, "backup-18-icloud-reader") },
        { "BackupLongNameAccept", smallestSheet, longNameAcceptSmallest },
        { "BackupManagedKey", smallestSheet, managedKeySmallest },
        { "BackupSignInAddress", smallestSheet, signInAddress },
        { "InvitationSheet", defaultSheet, invitationSheet },
        { "SharingICloud", defaultSheet, iCloudSharing },
        { "SharingVaultAccess", defaultSheet, vaultAccess },
    };
    return states;
}

} // namespace tallykeep
