// ScreenStates: the tours, each over a harness of its own: the "Backup & Sync" sheet and the
// invitation sheet that leads to it (BackupHarness), the sharing and access screens on two or
// three computers at once (SharingHarness). Clicks and typed text go where a person's would; a
// tour waits for each step's work before it reports the step.
#include "ScreenStates.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

void localNotice(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { false, false });
    harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
    tour.open(harness.sheet());
    tour.step(harness.sheet(), QStringLiteral("backup-01-local-notice"));
}

void signInSection(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    harness.open(harness.addVault("Personal", VaultFixtures::vaultWithCodes(3)));
    tour.open(harness.sheet());
    tour.step(harness.sheet(), QStringLiteral("backup-02-sign-in"));
}

void enableRestoreAccept(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    tour.step(sheet, QStringLiteral("backup-03-enable-google"));
    harness.click("restoreExistingBackupButton");
    tour.step(sheet);
    QTest::keyClicks(harness.find<QLineEdit>("recoveryKeyField"), "not a key");
    harness.click("restoreCodesButton");
    tour.step(sheet, QStringLiteral("backup-04-restore-with-error"));
    harness.click("acceptInvitationButton");
    tour.step(sheet, QStringLiteral("backup-05-accept-invitation"));
}

void picker(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    tour.step(sheet, QStringLiteral("backup-06-picker"));
    auto* destinations = harness.find<QComboBox>("destinationPicker");
    ASSERT_NE(destinations, nullptr);
    destinations->setCurrentIndex(destinations->findText(QStringLiteral("iCloud")));
    emit destinations->activated(destinations->currentIndex());
    tour.step(sheet, QStringLiteral("backup-07-enable-icloud"));
}

void waitingForApproval(ScreenTour& tour)
{
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault("Team", VaultFixtures::validVault("pendingInvite"));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    tour.step(sheet, QStringLiteral("backup-08-waiting-for-approval"));
    harness.click("clearRequestButton");
    QMessageBox* confirmation = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        confirmation = harness.view()->findChild<QMessageBox*>();
        return confirmation != nullptr && confirmation->isVisible();
    }));
    tour.open(confirmation);
    tour.step(confirmation, QStringLiteral("backup-09-clear-request"));
    confirmation->reject();
    tour.open(sheet);
    tour.step(sheet);
    // Asked before the owner approved: the sheet says so.
    harness.click("checkApprovalButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("notApprovedNotice"); }, patience));
    tour.step(sheet, QStringLiteral("backup-23-not-approved-yet"));
}

void pendingShare(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true });
    const Uuid id = harness.addVault("Family", VaultFixtures::validVault("pendingShare"));
    harness.signIn();
    harness.open(id);
    tour.open(harness.sheet());
    tour.step(harness.sheet(), QStringLiteral("backup-10-pending-share"));
}

void linkedInvitation(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault("Team");
    harness.openLinked(id, invitation());
    QWidget* stack = harness.view()->window();
    tour.open(stack);
    tour.step(stack, QStringLiteral("backup-11-invitation-sign-in"));
    harness.signIn();
    tour.step(stack, QStringLiteral("backup-12-invitation-request-access"));
}

void syncingThenBackedUp(ScreenTour& tour)
{
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault("Personal", VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    AuthenticatorVault& vault = harness.vault(id);
    // Held at the service while the picture is taken.
    tour.service().fault("GET", "/v1/vault", "hold");
    harness.click("enableBackupButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour.service().held() == 1; }, patience));
    tour.meanwhile(sheet, QStringLiteral("backup-13-syncing"));
    tour.service().release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.isSyncing(); }, patience));
    tour.step(sheet);
    harness.clock.advance(std::chrono::minutes(5));
    tour.step(sheet, QStringLiteral("backup-14-backed-up"));
    harness.click("toggleRecoveryKeyButton");
    tour.step(sheet, QStringLiteral("backup-15-recovery-key-shown"));
}

// A vault backed up in one of the roles a computer can hold.
std::function<void(ScreenTour&)> role(const char* fixture, BackupSetup setup, const char* picture)
{
    return [fixture, setup, picture](ScreenTour& tour) {
        BackupHarness harness(tour.service(), setup);
        LocalVault contents = VaultFixtures::validVault(fixture);
        contents.lastRevision = std::max<std::uint64_t>(contents.lastRevision, 2);
        const Uuid id = harness.addVault("Shared", contents);
        harness.signIn();
        harness.open(id);
        tour.open(harness.sheet());
        tour.step(harness.sheet(), QString::fromLatin1(picture));
    };
}

void longNameAcceptSmallest(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, true, true });
    const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(3));
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    harness.click("acceptInvitationButton");
    tour.step(sheet);
    QTest::keyClicks(harness.find<QLineEdit>("invitationCodeField"), "not an invitation");
    harness.click("requestAccessButton");
    tour.step(sheet, QStringLiteral("backup-19-long-name-smallest"));
}

void managedKeySmallest(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    const Uuid id = harness.addVault(unbroken, BackupHarness::managedOwner());
    harness.signIn();
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    harness.click("toggleRecoveryKeyButton");
    tour.step(sheet, QStringLiteral("backup-20-managed-key-smallest"));
    harness.click("copyRecoveryKeyButton");
    tour.step(sheet, QStringLiteral("backup-21-copied"), defaultSheet);
}

void signInAddress(ScreenTour& tour)
{
    // No browser opens: the sign-in shows its address to copy while it waits.
    BackupHarness harness(tour.service());
    const Uuid id = harness.addVault(unbroken, VaultFixtures::vaultWithCodes(1));
    harness.open(id);
    QWidget* sheet = harness.sheet();
    tour.open(sheet);
    harness.click("googleSignInButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shown("unopenedPageRow"); }, patience));
    tour.step(sheet, QStringLiteral("backup-22-sign-in-address-smallest"));
    harness.click("cancelSignInButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.shown("signingInRow"); }, patience));
    tour.step(sheet);
}

void invitationSheet(ScreenTour& tour)
{
    BackupHarness harness(tour.service(), { true, false, true });
    harness.addVault("Personal", VaultFixtures::vaultWithCodes(2));
    VaultInvitationLinkView view(harness.library(), invitation(), &harness.window);
    view.setScreenServices(harness.services.get());
    tour.open(&view);
    tour.step(&view, QStringLiteral("invitation-1-choose-a-vault"));
    QTest::keyClicks(view.findChild<QLineEdit*>(QStringLiteral("nameField")),
        QString(64, QLatin1Char('W')) + QStringLiteral(" ") + QString(80, QLatin1Char('x')));
    harness.keychain.items.answer(FakeKeychainBackend::Operation::add, -25308);
    view.findChild<QPushButton*>(QStringLiteral("createEmptyVaultButton"))->click();
    tour.step(&view, QStringLiteral("invitation-2-failed-smallest"), smallestSheet);
}

void iCloudSharing(ScreenTour& tour)
{
    using screen::click;
    using screen::paste;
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

    auto& request = other.show(new CloudKitAddDeviceView(added, other.library(), *other.services));
    tour.open(other.stack());
    click(&request, "requestButton");
    settle(request);
    tour.step(other.stack());
    click(&request, "copyRequestButton");
    settle(request);
    tour.step(other.stack(), QStringLiteral("sharing-1-add-this-device"));

    auto& approve = owner.show(new CloudKitApproveDeviceView(shared, *owner.services));
    tour.open(owner.stack());
    paste(&approve, "pastedCode", *other.clipboard.contents());
    click(&approve, "reviewButton");
    settle(approve);
    tour.step(owner.stack(), QStringLiteral("sharing-2-approve-review"));
    click(&approve, "approveButton");
    settle(approve);
    tour.step(owner.stack(), QStringLiteral("sharing-3-approve-done"));

    auto& asking
        = person.show(new CloudKitShareRecipientView(joining, person.library(), *person.services));
    tour.open(person.stack());
    click(&asking, "requestButton");
    settle(asking);
    tour.step(person.stack());
    click(&asking, "copyRequestButton");
    settle(asking);
    tour.step(person.stack(), QStringLiteral("sharing-4-join-request"));

    auto& sharing = owner.show(new CloudKitShareOwnerView(shared, *owner.services));
    settle(sharing);
    tour.open(owner.stack());
    paste(&sharing, "input", *person.clipboard.contents());
    click(&sharing, "reviewButton");
    settle(sharing);
    tour.step(owner.stack(), QStringLiteral("sharing-5-share-review"));
    click(&sharing, "approveButton");
    settle(sharing);
    tour.step(owner.stack(), QStringLiteral("sharing-6-share-invitation"));

    CloudKitInvitationLinkView sheet(person.library(), *sharing.invitation(), *person.services,
        [](std::function<void()>) { return new QLabel(QStringLiteral("Sign in")); });
    tour.open(&sheet);
    tour.step(&sheet, QStringLiteral("sharing-7-invitation-sheet"),
        QSize(CloudKitInvitationLinkView::minimumWidth, CloudKitInvitationLinkView::minimumHeight));
}

void vaultAccess(ScreenTour& tour)
{
    using screen::click;
    using screen::paste;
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
    tour.open(stack);
    tour.step(stack);
    paste(&access, "recipientField", QString::fromStdString(member.accountID()));
    click(&access, "createButton");
    settle(access);
    tour.step(stack);
    static_cast<void>(
        TaskRunner::finish(member.library().acceptInvitation(*access.invitation(), &joined)));
    click(stack, "refreshButton");
    settle(access);
    tour.step(stack, QStringLiteral("sharing-8-vault-access-claimed"));

    // The longest account an invitation may name, and a link pasted where an account goes.
    paste(&access, "recipientField", QString(128, QLatin1Char('m')));
    click(&access, "createButton");
    settle(access);
    tour.step(stack);
    paste(&access, "recipientField", access.invitationLink().value_or(QString()));
    tour.step(stack, QStringLiteral("sharing-9-vault-access-long-smallest"), smallestSheet);
    // Down the rows by a program step, as Tab would: the form follows the focus.
    screen::find(&access, "cancelInvitationButton")->setFocus(Qt::TabFocusReason);
    tour.step(stack, QStringLiteral("sharing-10-vault-access-rows-smallest"), smallestSheet);

    // One account too long, with Return in the field: refused, in view, and the link of the
    // earlier invitation gone.
    auto* recipient = screen::find<QLineEdit>(&access, "recipientField");
    recipient->setFocus(Qt::TabFocusReason);
    paste(&access, "recipientField", QString(129, QLatin1Char('m')));
    QTest::keyClick(recipient, Qt::Key_Return);
    settle(access);
    tour.step(stack, QStringLiteral("sharing-12-vault-access-refused-smallest"), smallestSheet);

    // A desktop without a mail program.
    QTemporaryDir applications;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", applications.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", applications.path().toLocal8Bit());
    paste(&access, "recipientField", QString(128, QLatin1Char('n')));
    click(&access, "createButton");
    settle(access);
    tour.step(stack);
    click(&access, "shareButton");
    auto* alert = access.findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    if (alert != nullptr) {
        tour.open(alert);
        tour.step(alert, QStringLiteral("sharing-11-no-mail-program"));
        alert->close();
        tour.open(stack);
        tour.step(stack);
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
            role("cloudKit", { false, true }, "backup-17-icloud-owner") },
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
