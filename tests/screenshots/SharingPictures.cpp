// Pictures of the sharing and access screens in their main states, over the same real engine,
// test service and cloud database as their tests, on two or three computers at once; the access
// screen also at the sheet's smallest size with the longest accounts.
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "Pictures.h"
#include "SharingHarness.h"
#include "TaskRunner.h"
#include "access/VaultAccessView.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "managed/ManagedInvitation.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using screen::click;
using screen::paste;
using screen::settle;

// Plays whole exchanges between computers through the screens' own buttons and fields, and saves a
// picture after chosen steps. The computers of a test share the fixture's one service and one
// world, so a request made on one can be answered on another. Request codes travel as text: a copy
// button fills one computer's clipboard and the test pastes it on the other. The order of steps
// matters, since a review needs the pasted code and an approval needs the review; the numbers in
// the picture names follow that order across both tests.
class SharingPictures : public ::testing::Test {
protected:
    // The screen on top of the computer's stack, at the sheet's default size.
    static void save(QWidget* stack, const QString& name)
    {
        Pictures::saveAt(stack, Pictures::defaultSheet, name);
    }

    // Googletest builds a new fixture for each test, so the two tests do not share these objects.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
};

TEST_F(SharingPictures, ICloud)
{
    Computer owner(service, world, "alice");
    owner.signIn("alice@example.org");
    AuthenticatorVault& shared
        = owner.vault(owner.addVault("Family", VaultFixtures::vaultWithCodes(3)));
    owner.finish(shared.enableBackup(VaultDestination::cloudKit));
    // Done before any screen is shown, so that no sync left pending by turning on the backup runs
    // between the pictures.
    shared.cancelPendingSync();
    // The same account and sign-in as the owner: this is a second computer of one person, so it
    // asks to be added as a device. Bob, with accounts of his own, goes through a share instead.
    Computer other(service, world, "alice");
    other.signIn("alice@example.org");
    AuthenticatorVault& added = other.vault(other.addVault("Personal"));
    Computer person(service, world, "bob");
    person.signIn("bob@example.org");
    AuthenticatorVault& joining = person.vault(person.addVault("Joined"));

    auto& request = other.show(new CloudKitAddDeviceView(added, other.library(), *other.services));
    click(&request, "requestButton");
    settle(request);
    click(&request, "copyRequestButton");
    settle(request);
    save(other.stack(), QStringLiteral("sharing-1-add-this-device"));
    auto& approve = owner.show(new CloudKitApproveDeviceView(shared, *owner.services));
    // The copy click on the other computer has to come first, because it puts the request code on
    // that computer's clipboard, which is dereferenced here.
    paste(&approve, "pastedCode", *other.clipboard.contents());
    click(&approve, "reviewButton");
    settle(approve);
    save(owner.stack(), QStringLiteral("sharing-2-approve-review"));
    click(&approve, "approveButton");
    settle(approve);
    save(owner.stack(), QStringLiteral("sharing-3-approve-done"));

    auto& asking
        = person.show(new CloudKitShareRecipientView(joining, person.library(), *person.services));
    click(&asking, "requestButton");
    settle(asking);
    click(&asking, "copyRequestButton");
    settle(asking);
    save(person.stack(), QStringLiteral("sharing-4-join-request"));
    auto& sharing = owner.show(new CloudKitShareOwnerView(shared, *owner.services));
    // Settled once before the paste, so that work the screen starts when shown is over before the
    // code goes in.
    settle(sharing);
    paste(&sharing, "input", *person.clipboard.contents());
    click(&sharing, "reviewButton");
    settle(sharing);
    save(owner.stack(), QStringLiteral("sharing-5-share-review"));
    click(&sharing, "approveButton");
    settle(sharing);
    save(owner.stack(), QStringLiteral("sharing-6-share-invitation"));

    // The sheet is a window of its own and not a screen on a stack, so it is sized, shown and
    // saved directly. It takes the invitation that the approval above left in the sharing screen,
    // and opens it with Bob's library and services, as the recipient would.
    CloudKitInvitationLinkView sheet(person.library(), *sharing.invitation(), *person.services,
        [](std::function<void()>) { return new QLabel(QStringLiteral("Sign in")); });
    sheet.resize(
        CloudKitInvitationLinkView::minimumWidth, CloudKitInvitationLinkView::minimumHeight);
    sheet.show();
    Pictures::save(&sheet, QStringLiteral("sharing-7-invitation-sheet"));
}

TEST_F(SharingPictures, VaultAccess)
{
    // Text that depends on the locale would otherwise follow the machine running the test, and the
    // pictures would differ between machines. The default holds for the whole process, so the end
    // of the test sets it back to the system's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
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
    // The form is used right after this, so the test waits until the view holds the vault's
    // access.
    screen::waitUntil([&access] { return access.access().has_value(); });
    paste(&access, "recipientField", QString::fromStdString(member.accountID()));
    click(&access, "createButton");
    settle(access);
    // The member accepts straight through the library, without a screen, because only the owner's
    // side is pictured. The result is dropped on purpose.
    static_cast<void>(
        TaskRunner::finish(member.library().acceptInvitation(*access.invitation(), &joined)));
    // The owner's view loaded its access before the member accepted, so it is refreshed to show
    // the claim. The button is looked up from the stack, not from the view like the others here.
    click(owner.stack(), "refreshButton");
    settle(access);
    save(owner.stack(), QStringLiteral("sharing-8-vault-access-claimed"));

    // The longest account an invitation may name, and a link pasted where an account goes.
    paste(&access, "recipientField", QString(128, QLatin1Char('m')));
    click(&access, "createButton");
    settle(access);
    // Read only after the second creation has settled. Without a link the field gets an empty
    // text.
    paste(&access, "recipientField", access.invitationLink().value_or(QString()));
    Pictures::saveAt(owner.stack(), Pictures::smallestSheet,
        QStringLiteral("sharing-9-vault-access-long-smallest"));
    // Only direct children are searched, so a scroll area nested deeper in the view is not picked
    // up by mistake.
    auto* form = access.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    // With margins of 0 the form scrolls no further than it must to bring the section into view.
    form->ensureWidgetVisible(screen::find(&access, "invitationsSection"), 0, 0);
    Pictures::saveAt(owner.stack(), Pictures::smallestSheet,
        QStringLiteral("sharing-10-vault-access-rows-smallest"));

    // A desktop without a mail program.
    QTemporaryDir applications;
    // Desktop entries are looked up under these two variables. Both point at an empty folder
    // before the click, so no program for mail links is found there.
    qputenv("XDG_DATA_HOME", applications.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", applications.path().toLocal8Bit());
    click(&access, "shareButton");
    auto* alert = access.findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    Pictures::save(alert, QStringLiteral("sharing-11-no-mail-program"));
    // The search above gives null when no alert was opened.
    if (alert) {
        alert->close();
    }
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace tallykeep
