// The iCloud share screen on both sides, over two people's computers: the recipient makes and
// copies a share request, the owner reviews it, approves it with a role and hands back the
// invitation link, which the recipient opens into the vault that asked; the owner's review
// refuses what is not a canonical request code, keeps an existing person's role, and revokes; the
// accounts it shows keep their whole text and its secondary texts their contrast.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "CallGate.h"

#include "SeenColour.h"
#include "SharingHarness.h"
#include "TaskRunner.h"
#include "cloudkit/CloudKitApprovalSections.h"
#include "cloudkit/CloudKitError.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "common/Base64.h"
#include "common/IsolatedText.h"
#include "common/ScreenColours.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "kit/WrappingLabel.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultInvitationLink.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using screen::click;
using screen::error;
using screen::paste;
using screen::settle;
using screen::shown;
using screen::text;

// Takes the expected text from the error itself, so a reworded message does not break these tests.
QString messageOf(VaultError::Case errorCase)
{
    return QString::fromStdString(VaultError::message(errorCase));
}

// The refusal expected from review, approval and revocation alike while a load of the people is
// running.
const QString stillLoading
    = QStringLiteral("The people with access are still loading. Try again once they have.");

// A read held at the gate whose reply is then lost.
QCoro::Task<void> heldThenLost(CallGate& gate)
{
    // Suspended here until the test opens the gate, so the failure comes at a moment the test
    // picks. The gate is held by reference and must outlive the coroutine.
    co_await gate.pass();
    throw CloudKitError(CloudKitError::Code::networkFailure);
}

// The fixture stops earlier than an approved share: the owner's vault is in iCloud, and the
// recipient's vault is empty and has asked for nothing. The tests make the request on the
// recipient's screen, carry it over as text through review() and read the outcome from the screens
// and both vaults. They share one service and one database world, so what one side does there can
// reach the other.
class ShareScreenTest : public ::testing::Test {
protected:
    ShareScreenTest()
    {
        owner.signIn("alice@example.org");
        ownerVault = &owner.vault(owner.addVault("Family", VaultFixtures::vaultWithCodes(2)));
        owner.finish(ownerVault->enableBackup(VaultDestination::cloudKit));
        ownerVault->cancelPendingSync();
        recipient.signIn("bob@example.org");
        recipientVault = &recipient.vault(recipient.addVault("Joined"));
    }

    // Showing the screen starts loading the people with access, and the actions refuse until that
    // ends. Settling here lets a test begin with the load over.
    CloudKitShareOwnerView& ownerScreen()
    {
        auto& shown = owner.show(new CloudKitShareOwnerView(*ownerVault, *owner.services));
        settle(shown);
        return shown;
    }
    // Builds a new screen on each call over the same vault, so a second call shows what the vault
    // kept rather than what the first screen remembered.
    CloudKitShareRecipientView& recipientScreen()
    {
        return recipient.show(new CloudKitShareRecipientView(
            *recipientVault, recipient.library(), *recipient.services));
    }
    // The recipient's request, made and copied through its screen.
    QString requestCode(CloudKitShareRecipientView& screen)
    {
        // Each press is settled before the next, since copying needs the finished request. The
        // code is read back from the recipient's clipboard, and an empty string comes back if
        // nothing was copied.
        click(&screen, "requestButton");
        settle(screen);
        click(&screen, "copyRequestButton");
        settle(screen);
        return recipient.clipboard.contents().value_or(QString());
    }
    // Leaves the outcome to the caller: afterwards the screen shows either the review section or
    // an error.
    void review(CloudKitShareOwnerView& screen, const QString& code)
    {
        paste(&screen, "input", code);
        click(&screen, "reviewButton");
        settle(screen);
    }
    void pickRole(CloudKitShareOwnerView& screen, const QString& name)
    {
        // The name has to match an entry exactly: findText gives -1 for an unknown one, and
        // setCurrentIndex(-1) leaves the picker with no selection.
        auto* picker = screen::find<QComboBox>(&screen, "rolePicker");
        picker->setCurrentIndex(picker->findText(name));
    }

    // Declared ahead of the computers that are constructed from them, as members are built in
    // declaration order and torn down in reverse.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer recipient { service, world, "bob" };
    AuthenticatorVault* ownerVault = nullptr;
    AuthenticatorVault* recipientVault = nullptr;
};

TEST_F(ShareScreenTest, OwnerApprovesARequestAndTheRecipientOpensTheLink)
{
    auto& asking = recipientScreen();
    EXPECT_EQ(asking.windowTitle(), QStringLiteral("Join an iCloud Vault"));
    // There is nothing to open a link for until this vault has made a request.
    EXPECT_FALSE(shown(&asking, "openSection"));
    const QString code = requestCode(asking);
    ASSERT_TRUE(code.startsWith(QStringLiteral("QVSQ1.")));
    const QString recipientCode = text(&asking, "verificationCode");

    auto& sharing = ownerScreen();
    EXPECT_EQ(sharing.windowTitle(), QStringLiteral("Share iCloud Vault"));
    EXPECT_TRUE(shown(&sharing, "noPeople"));
    // Codes arrive by way of messages, so white space around one must not spoil it.
    review(sharing, QStringLiteral(" \n") + code + QStringLiteral("\n "));
    ASSERT_TRUE(shown(&sharing, "reviewSection")) << error(&sharing).toStdString();
    // Accounts come from the other person: shown isolated.
    const QString account = QString::fromStdString(recipient.accountID());
    EXPECT_EQ(screen::unbroken(&sharing, "accountValue"), isolated(account));
    // Both people see the same verification code, which lets them compare it before the owner
    // approves.
    EXPECT_EQ(text(&sharing, "verificationCode"), recipientCode);
    EXPECT_TRUE(shown(&sharing, "rolePicker"));
    EXPECT_EQ(
        screen::find<QComboBox>(&sharing, "rolePicker")->currentText(), QStringLiteral("Reader"));
    // Reader is the preset, so only a role other than that shows that the approval takes the
    // picker's choice.
    pickRole(sharing, QStringLiteral("Editor"));
    click(&sharing, "approveButton");
    settle(sharing);

    ASSERT_EQ(error(&sharing), QString());
    // A finished approval empties the form: the code and the reviewed request are gone, and the
    // invitation takes their place.
    EXPECT_TRUE(screen::find<QLineEdit>(&sharing, "input")->text().isEmpty());
    EXPECT_FALSE(sharing.request().has_value());
    ASSERT_TRUE(shown(&sharing, "invitationSection"));
    const QString link = sharing.invitationLink().value_or(QString());
    EXPECT_TRUE(link.startsWith(QStringLiteral("tallykeep://icloud-invite/#QVS1.")))
        << link.toStdString();
    ASSERT_EQ(sharing.members().size(), 1U);
    EXPECT_EQ(sharing.members().front().appAccount, recipient.accountID());
    EXPECT_EQ(sharing.members().front().role, ManagedVaultRole::editor);
    EXPECT_FALSE(shown(&sharing, "noPeople"));
    EXPECT_EQ(screen::unbroken(&sharing, "memberAccount"), isolated(account));
    EXPECT_EQ(
        screen::find<QComboBox>(&sharing, "rolePicker")->currentText(), QStringLiteral("Editor"));
    click(&sharing, "copyLinkButton");
    EXPECT_EQ(owner.clipboard.contents(), link);
    // Typing a new code removes the link.
    paste(&sharing, "input", QStringLiteral("Q"));
    EXPECT_FALSE(shown(&sharing, "invitationSection"));

    // A second screen, made after the request. It offers to open a link at once because the
    // pending request is kept with the vault, not with the screen that made it.
    auto& opening = recipientScreen();
    ASSERT_TRUE(shown(&opening, "openSection"));
    paste(&opening, "input", QStringLiteral("  ") + link + QStringLiteral("\n"));
    click(&opening, "openButton");
    // A successful opening dismisses the screen, so the test waits for that; on failure the
    // screen's own error is printed.
    screen::waitUntil([this] { return recipient.dismissed(); });
    EXPECT_TRUE(recipient.dismissed()) << error(&opening).toStdString();
    ASSERT_TRUE(recipientVault->local().sharedCloudKit.has_value());
    EXPECT_EQ(recipientVault->local().sharedCloudKit->role, ManagedVaultRole::editor);
    EXPECT_EQ(recipientVault->local().document, ownerVault->local().document);
}

TEST_F(ShareScreenTest, AccountsKeepTheirWholeTextAndSecondaryTextsTheirContrast)
{
    auto& asking = recipientScreen();
    auto& sharing = ownerScreen();
    const QString account = QString::fromStdString(recipient.accountID());
    // The ASSERT in this lambda returns only from the lambda, so the test itself goes on after a
    // missing label.
    const auto expectWhole = [&](const char* name) {
        SCOPED_TRACE(name);
        const auto* label = screen::find<WrappingLabel>(&sharing, name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->fullText(), isolated(account));
        // The accessible name is the bare account, without the isolation added to the text that is
        // drawn.
        EXPECT_EQ(label->accessibleName(), account);
        // Where a long run was broken, the tooltip holds the name as written.
        EXPECT_EQ(
            label->toolTip(), label->text() == isolated(account) ? QString() : isolated(account));
    };
    const auto expectContrast = [&](const char* name) {
        SCOPED_TRACE(name);
        const auto* label = screen::find<QLabel>(&sharing, name);
        ASSERT_TRUE(label != nullptr && label->isVisible());
        // Asks for the role the label really draws with, so a label switched to another palette
        // role is measured in that colour.
        const QColor colour = label->palette().color(QPalette::Active, label->foregroundRole());
        // The text has to be readable on both backgrounds, whichever of the two it ends up on.
        for (const auto background : { QPalette::Window, QPalette::Base }) {
            const QColor behind = sharing.palette().color(QPalette::Active, background);
            EXPECT_GE(ScreenColours::contrast(seenOver(colour, behind), behind),
                ScreenColours::minimumContrast);
        }
    };

    // Measured before anyone is approved, because this label is hidden once a person has access
    // and the check needs it visible.
    expectContrast("noPeople");
    review(sharing, requestCode(asking));
    ASSERT_TRUE(shown(&sharing, "reviewSection")) << error(&sharing).toStdString();
    // The account under review can be checked only between review and approval; after that the
    // same account is looked for in the list of people.
    expectWhole("accountValue");
    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(sharing.members().size(), 1U) << error(&sharing).toStdString();
    expectWhole("memberAccount");
    expectContrast("memberRole");
}

TEST_F(ShareScreenTest, ReviewRefusesBlanksAndNonCanonicalCodes)
{
    const QString code = requestCode(recipientScreen());
    const auto request = CloudKitShareCode::decode<CloudKitShareRequest>(
        code.toStdString(), CloudKitShareCode::shareRequestPrefix);
    // The same request in JSON with white space, which a reader must not take.
    const std::string spaced = request.toJson().dump(1);
    const QString nonCanonical
        = QStringLiteral("QVSQ1.") + QString::fromStdString(Base64::encode(viewOf(spaced)));
    auto& sharing = ownerScreen();
    // An empty field disables the button, whereas blanks do not: the first input below gets as far
    // as the review and is refused there.
    EXPECT_FALSE(screen::find<QAbstractButton>(&sharing, "reviewButton")->isEnabled());

    // Blanks, the spaced JSON, a code cut short, and a request under the invitation's prefix. The
    // cut takes four characters, one Base64 group, so the rest can still decode but its JSON lacks
    // the end. In the last, mid(6) drops the six characters of "QVSQ1." and "QVS1." goes in front
    // of the unchanged body.
    for (const QString& input : { QStringLiteral("   "), nonCanonical, code.left(code.size() - 4),
             QStringLiteral("QVS1.") + code.mid(6) }) {
        SCOPED_TRACE(input.toStdString());
        review(sharing, input);
        EXPECT_EQ(error(&sharing), messageOf(VaultError::Case::invalidInvite));
        EXPECT_FALSE(shown(&sharing, "reviewSection"));
    }
}

TEST_F(ShareScreenTest, AnExistingPersonKeepsTheirRoleAndARevocationShutsThemOut)
{
    auto& asking = recipientScreen();
    auto& sharing = ownerScreen();
    review(sharing, requestCode(asking));
    // Approved with the picker untouched, which gives the person the preset role Reader.
    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(sharing.members().size(), 1U);

    // The same person asks again: the role is fixed at Reader whatever the picker holds.
    review(sharing, requestCode(asking));
    ASSERT_TRUE(shown(&sharing, "reviewSection"));
    EXPECT_TRUE(shown(&sharing, "fixedRole"));
    EXPECT_FALSE(shown(&sharing, "rolePicker"));
    EXPECT_EQ(text(&sharing, "fixedRole"), QStringLiteral("Reader"));
    // The picker is hidden now but can still be set. Moving it to Editor shows that the approval
    // takes the role from the existing member and not from here.
    pickRole(sharing, QStringLiteral("Editor"));
    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(sharing.members().size(), 1U);
    EXPECT_EQ(sharing.members().front().role, ManagedVaultRole::reader);
    // The second approval gives an invitation too, so the check after the revocation that it is
    // gone has something to remove.
    ASSERT_TRUE(sharing.invitation().has_value());

    click(&sharing, "revokeButton");
    // The button only opens the question; access is withdrawn by the dialog's action further down.
    ASSERT_TRUE(sharing.revoking().isPresent());
    QMessageBox* dialog = sharing.revoking().dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Revoke iCloud access?"));
    EXPECT_EQ(dialog->informativeText(),
        QStringLiteral("This person\u2019s devices will lose access to future vault updates."));
    dialog->findChild<QPushButton*>(QStringLiteral("revokeDialogAction"))->click();
    settle(sharing);

    EXPECT_FALSE(sharing.revoking().isPresent());
    EXPECT_EQ(error(&sharing), QString());
    EXPECT_TRUE(sharing.members().empty());
    EXPECT_FALSE(sharing.invitation().has_value());
    EXPECT_TRUE(shown(&sharing, "noPeople"));
}

TEST_F(ShareScreenTest, ReviewApproveAndRevokeRefuseWithAWordWhileThePeopleLoad)
{
    auto& asking = recipientScreen();
    const QString code = requestCode(asking);
    auto& sharing = ownerScreen();
    // The steps up to the dialog make all the actions possible: a member to revoke, a reviewed
    // request to approve and an open confirmation. Later refusals can then be due only to the
    // load.
    review(sharing, code);
    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(sharing.members().size(), 1U);
    review(sharing, code);
    ASSERT_TRUE(sharing.request().has_value());
    // Entering the code again has removed the first invitation, so an invitation seen later could
    // come only from a new approval.
    ASSERT_FALSE(sharing.invitation().has_value());
    click(&sharing, "revokeButton");
    QMessageBox* dialog = sharing.revoking().dialog();
    ASSERT_NE(dialog, nullptr);
    // Clicks do not reach a disabled form, so the test emits this widget's signals itself.
    auto* sections = sharing.findChild<CloudKitApprovalSections*>();
    ASSERT_NE(sections, nullptr);

    // Shown again, the screen loads the people anew; meanwhile the actions themselves refuse,
    // whatever reaches them past the disabled form (a dialog opened before, a signal).
    sharing.hide();
    sharing.show();
    // The load has begun by the time show() returns; no event has to be processed first.
    ASSERT_TRUE(sharing.isWorking());
    emit sections->approveRequested();
    EXPECT_EQ(error(&sharing), stillLoading);
    // The dialog was opened before the reload and its button still works. Pressing it closes the
    // dialog and revokes nothing.
    dialog->findChild<QPushButton*>(QStringLiteral("revokeDialogAction"))->click();
    EXPECT_FALSE(sharing.revoking().isPresent());
    EXPECT_EQ(error(&sharing), stillLoading);
    settle(sharing);
    // Said of a loading that is over, the refusal goes with it.
    EXPECT_EQ(error(&sharing), QString());
    // Refused actions are not kept for later: when the load is over, nothing has been approved and
    // the member is still there.
    EXPECT_FALSE(sharing.invitation().has_value());
    EXPECT_EQ(sharing.members().size(), 1U);

    // The prefix is right and the rest is not a request, so a review that really runs ends in the
    // invalid invitation error, which cannot be mistaken for the loading one.
    paste(&sharing, "input", QStringLiteral("QVSQ1.not-a-request"));
    sharing.hide();
    sharing.show();
    ASSERT_TRUE(sharing.isWorking());
    emit sections->reviewRequested();
    EXPECT_EQ(error(&sharing), stillLoading);
    settle(sharing);
    EXPECT_EQ(error(&sharing), QString());

    // Once loaded, they run.
    emit sections->reviewRequested();
    settle(sharing);
    EXPECT_EQ(error(&sharing), messageOf(VaultError::Case::invalidInvite));
}

TEST_F(ShareScreenTest, OnlyTheNewestPeopleLoadLetsTheActionsRunAgain)
{
    auto& asking = recipientScreen();
    const QString code = requestCode(asking);
    auto& sharing = ownerScreen();
    ASSERT_TRUE(sharing.members().empty());
    auto* sections = sharing.findChild<CloudKitApprovalSections*>();
    ASSERT_NE(sections, nullptr);
    clouddbtest::CloudKitObservation& cloud = owner.cloudObservation();

    // Shown, hidden and shown again during a slow load: two loads overlap, each held at its read.
    CallGate older;
    CallGate newer;
    // Closed before the hooks are set, so that each load stops at its own gate.
    older.close();
    newer.close();
    cloud.beforeNextFetch = [&older] { return heldThenLost(older); };
    sharing.hide();
    sharing.show();
    // The older load must have reached its gate before the hook is replaced; otherwise it could
    // take the newer gate and the two loads could not be told apart.
    screen::waitUntil([&] { return older.waiting() == 1; });
    cloud.beforeNextFetch = [&newer] { return newer.pass(); };
    sharing.hide();
    sharing.show();
    screen::waitUntil([&] { return newer.waiting() == 1; });

    // The older load ends (its read lost) while the newer one still runs: nothing runs yet, and
    // its failure is not the screen's.
    older.open();
    screen::waitUntil([&] { return older.waiting() == 0; });
    EXPECT_TRUE(sharing.isWorking());
    EXPECT_FALSE(sharing.findChild<Form*>()->content()->isEnabled());
    // Sent past the disabled form, to show that the action itself refuses as well.
    emit sections->reviewRequested();
    EXPECT_EQ(error(&sharing), stillLoading);
    EXPECT_FALSE(sharing.request().has_value());

    // The newest load ends well. That lifts the block and clears the refusal, and the review that
    // follows is accepted.
    newer.open();
    settle(sharing);
    EXPECT_EQ(error(&sharing), QString());
    EXPECT_TRUE(sharing.members().empty());
    review(sharing, code);
    EXPECT_EQ(error(&sharing), QString());
    EXPECT_TRUE(sharing.request().has_value());
}

TEST_F(ShareScreenTest, TheJoinScreenClosesOnceTheLinksSheetOpenedTheVault)
{
    auto& asking = recipientScreen();
    click(&asking, "requestButton");
    settle(asking);
    // The owner's approval is made on the vault directly, with the request read from the
    // recipient's vault, so no code or link passes through a screen.
    const CloudKitShareTicket ticket
        = TaskRunner::valueOf(ownerVault->cloudKitSharing().approveCloudKitShare(
            *recipientVault->local().pendingCloudKitShare, ManagedVaultRole::reader));

    // As the sheet of the opened link does it, with this screen left open on the backup sheet:
    // the screen no longer offers to make a request for a vault that has joined.
    recipient.finish(recipient.library().acceptCloudKitShare(ticket, recipientVault));
    ASSERT_TRUE(recipientVault->local().sharedCloudKit.has_value());
    EXPECT_TRUE(recipient.dismissed());
}

TEST_F(ShareScreenTest, TheRecipientRefusesAManagedVaultLink)
{
    auto& asking = recipientScreen();
    // Only the side effect is wanted: with a request pending, the section that opens links is
    // there to type into.
    requestCode(asking);
    // Built with the managed vault's own link and key encoders from two 32-byte values, so the
    // link is refused for its kind and not for careless spelling.
    const std::string managedLink = url(VaultInvitationLink::invite,
        "QVI-" + ManagedKeyEncoding::encode(Bytes(32, 0x11)) + "."
            + ManagedKeyEncoding::encode(Bytes(32, 0x22)));
    auto* open = screen::find<QAbstractButton>(&asking, "openButton");
    EXPECT_FALSE(open->isEnabled());

    // The blanks show that the button is enabled by any text, while the check of the content
    // happens on the press.
    for (const QString& input : { QString::fromStdString(managedLink), QStringLiteral("  ") }) {
        paste(&asking, "input", input);
        click(&asking, "openButton");
        settle(asking);
        EXPECT_EQ(error(&asking), messageOf(VaultError::Case::invalidInvite));
        // A refused input stays in the field as typed, so the person can correct it.
        EXPECT_EQ(screen::find<QLineEdit>(&asking, "input")->text(), input);
    }
    EXPECT_FALSE(recipient.dismissed());

    // The refusals have left the request pending. Clearing takes it out of the vault, and the
    // screen goes back to offering a new one.
    click(&asking, "clearRequestButton");
    settle(asking);
    EXPECT_FALSE(recipientVault->local().pendingCloudKitShare.has_value());
    EXPECT_FALSE(shown(&asking, "openSection"));
    EXPECT_EQ(text(&asking, "requestButton"), QStringLiteral("Create Request"));
}

} // namespace
} // namespace tallykeep
