// The sheet an opened iCloud invitation link presents, on the recipient's computer: it finds the
// vault whose request the ticket answers from the vault files alone, asks for sign-in while the
// account is signed out, blocks every way out while the share opens, and selects the joined
// vault before it closes; on a computer that made no such request it only says so.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "SharingHarness.h"
#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "common/IsolatedText.h"
#include "errors/VaultError.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"

namespace tallykeep {
namespace {

using screen::error;
using screen::shown;

// Two computers share one service and one database world, and the constructor carries a share up
// to the recipient's last step. Family is backed up to iCloud, Joined has made a request, and the
// owner's approval of that request is kept as the ticket. A test then opens the sheet over this
// ticket on one of the computers and drives it through its buttons, the account or the clock.
class InvitationLinkSheetTest : public ::testing::Test {
protected:
    InvitationLinkSheetTest()
    {
        owner.signIn("alice@example.org");
        ownerVault = &owner.vault(owner.addVault("Family", VaultFixtures::vaultWithCodes(2)));
        owner.finish(ownerVault->enableBackup(VaultDestination::cloudKit));
        ownerVault->cancelPendingSync();
        recipient.signIn("bob@example.org");
        // A vault beside Joined, so that the selection can start elsewhere and the later check of
        // the selected vault proves that the sheet changed it.
        recipient.addVault("Personal", VaultFixtures::vaultWithCodes(1));
        asking = &recipient.vault(recipient.addVault("Joined"));
        recipient.finish(asking->cloudKitSharing().requestCloudKitShare());
        // The request is read straight from the recipient's vault instead of travelling as a code.
        // It has to be finished first, because the optional is dereferenced unchecked.
        ticket = TaskRunner::valueOf(ownerVault->cloudKitSharing().approveCloudKitShare(
            *asking->local().pendingCloudKitShare, ManagedVaultRole::reader));
        // The window shows another vault when the link arrives.
        recipient.library().select(recipient.library().catalog()->vaults.front());
    }

    // The sheet, shown; its sign-in section is a stand-in label.
    std::unique_ptr<CloudKitInvitationLinkView> sheet(Computer& computer)
    {
        auto made = std::make_unique<CloudKitInvitationLinkView>(
            computer.library(), ticket, *computer.services, [](std::function<void()>) {
                // The callback handed in is dropped, so nothing in this label can report a
                // sign-in; the test that needs one signs in through the computer.
                return new QLabel(QStringLiteral("Sign in to request access"));
            });
        made->show();
        return made;
    }

    // Declared before the computers built from them: members are initialised in this order and
    // destroyed in reverse.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer recipient { service, world, "bob" };
    AuthenticatorVault* ownerVault = nullptr;
    AuthenticatorVault* asking = nullptr;
    CloudKitShareTicket ticket;
};

TEST_F(InvitationLinkSheetTest, OpensTheSharedVaultIntoTheVaultThatAskedAndSelectsIt)
{
    // The underscore keeps the name apart from the function shown(), which a local of that name
    // would hide.
    const auto shown_ = sheet(recipient);
    CloudKitInvitationLinkView& view = *shown_;
    EXPECT_EQ(view.windowTitle(), QStringLiteral("iCloud Vault Invitation"));
    ASSERT_EQ(view.target(), asking);
    EXPECT_EQ(screen::text(&view, "vaultName"), isolated(QStringLiteral("Joined")));
    EXPECT_TRUE(shown(&view, "openButton"));
    EXPECT_FALSE(shown(&view, "signInSection"));

    screen::click(&view, "openButton");
    // The opening is still running when the click returns, so the checks up to the wait see the
    // sheet in the middle of it.
    ASSERT_TRUE(view.isOpening());
    EXPECT_FALSE(screen::find<QAbstractButton>(&view, "cancelButton")->isEnabled());
    EXPECT_FALSE(screen::find<QAbstractButton>(&view, "openButton")->isEnabled());
    EXPECT_TRUE(shown(&view, "progressRow"));
    // QDialog answers Escape by rejecting itself; the key and the direct call must both leave the
    // sheet up.
    QTest::keyClick(&view, Qt::Key_Escape);
    view.reject();
    EXPECT_TRUE(view.isVisible());

    screen::waitUntil([&view] { return !view.isVisible(); });
    EXPECT_FALSE(view.isVisible()) << error(&view).toStdString();
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(recipient.library().selected(), asking);
    ASSERT_TRUE(asking->local().sharedCloudKit.has_value());
    EXPECT_EQ(asking->local().document, ownerVault->local().document);
}

TEST_F(InvitationLinkSheetTest, AComputerThatMadeNoRequestOnlySaysSo)
{
    // Gives the lookup a vault besides Family to pass over: neither has asked for a share.
    owner.addVault("Empty");
    const auto shown_ = sheet(owner);
    CloudKitInvitationLinkView& view = *shown_;

    EXPECT_EQ(view.target(), nullptr);
    EXPECT_EQ(error(&view), messageOf(VaultError::Case::cloudKitInvitationNeedsRequest));
    EXPECT_FALSE(shown(&view, "vaultSection"));
    EXPECT_FALSE(shown(&view, "openButton"));
    screen::click(&view, "cancelButton");
    EXPECT_FALSE(view.isVisible());
}

TEST_F(InvitationLinkSheetTest, ARetryClearsTheEarlierError)
{
    const auto shown_ = sheet(recipient);
    CloudKitInvitationLinkView& view = *shown_;
    ASSERT_EQ(view.target(), asking);
    // The request expires between the lookup and the press.
    const auto lookedUp = recipient.clock.now();
    // Only the recipient's clock moves, by 900 seconds, which is enough for the press to be
    // refused although the lookup had found the vault.
    recipient.clock.setWallTime(lookedUp + std::chrono::seconds(900));
    screen::click(&view, "openButton");
    screen::waitUntil([&view] { return !view.isOpening(); });
    EXPECT_EQ(error(&view), messageOf(VaultError::Case::expiredDeviceApproval));
    EXPECT_TRUE(view.isVisible());

    // With the clock back, the same request is valid again. The second press can succeed only if
    // the failed one left the request in place.
    recipient.clock.setWallTime(lookedUp);
    screen::click(&view, "openButton");
    // Read before any waiting: the old error goes when the new attempt starts, not when it
    // succeeds.
    EXPECT_EQ(error(&view), QString());
    screen::waitUntil([&view] { return !view.isVisible(); });
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

TEST_F(InvitationLinkSheetTest, ASignInSwitchesToReadyWithoutANewLookup)
{
    recipient.library().accountDidSignOut();
    const auto shown_ = sheet(recipient);
    CloudKitInvitationLinkView& view = *shown_;
    ASSERT_EQ(view.target(), asking);
    EXPECT_TRUE(shown(&view, "signInSection"));
    EXPECT_FALSE(shown(&view, "openButton"));

    // The sheet stays open across the sign-in and is checked without a wait, so it has to follow
    // the account by itself.
    recipient.signIn("bob@example.org");
    EXPECT_FALSE(shown(&view, "signInSection"));
    EXPECT_TRUE(shown(&view, "openButton"));
    EXPECT_EQ(view.target(), asking);
    EXPECT_EQ(error(&view), QString());
}

} // namespace
} // namespace tallykeep
