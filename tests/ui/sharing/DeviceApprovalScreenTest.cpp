// Adding a computer to an iCloud vault through the screens of both computers: the new one makes
// and copies a device request, the owner's computer reviews and approves it, and the new one
// restores the vault from the approval code; the field rules of approve mode, a replaced
// request, and a request too old to approve or restore.
#include <QLineEdit>
#include <chrono>
#include <gtest/gtest.h>

#include "SharingHarness.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareCode.h"
#include "errors/VaultError.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using screen::click;
using screen::error;
using screen::paste;
using screen::settle;
using screen::shown;
using screen::text;

// Passes a device request between two simulated computers that share one service and one database
// world, and checks the restored vault as well as the refusals along the way. The added computer's
// screen makes the request and copies its code; the owner's screen reviews the pasted code and
// answers with an approval code, which goes back into the added computer's screen to restore the
// vault. The pending request is kept in the added vault, so a screen opened later over the same
// vault can still use the approval. After a click that starts work, the tests settle or wait
// before reading the result.
QString messageOf(VaultError::Case errorCase)
{
    return QString::fromStdString(VaultError::message(errorCase));
}

class DeviceApprovalScreenTest : public ::testing::Test {
protected:
    // Leaves the owner with a vault of two codes already backed up to iCloud, and the added
    // computer, signed in to the same account, with an empty vault that is still on the device
    // only.
    DeviceApprovalScreenTest()
    {
        owner.signIn("alice@example.org");
        ownerVault = &owner.vault(owner.addVault("Personal", VaultFixtures::vaultWithCodes(2)));
        owner.finish(ownerVault->enableBackup(VaultDestination::cloudKit));
        // A sync left scheduled by the backup could otherwise run in the middle of a test.
        ownerVault->cancelPendingSync();
        added.signIn("alice@example.org");
        addedVault = &added.vault(added.addVault("Personal"));
    }

    CloudKitAddDeviceView& addDevice()
    {
        return added.show(new CloudKitAddDeviceView(*addedVault, added.library(), *added.services));
    }
    CloudKitApproveDeviceView& approveDevice()
    {
        return owner.show(new CloudKitApproveDeviceView(*ownerVault, *owner.services));
    }

    // The new computer's request, made and copied through its screen.
    QString requestCode(CloudKitAddDeviceView& request)
    {
        // The same button replaces a request that already exists, so calling this again for the
        // same vault makes the earlier code useless.
        click(&request, "requestButton");
        settle(request);
        EXPECT_TRUE(shown(&request, "verificationCodeRow"));
        click(&request, "copyRequestButton");
        settle(request);
        // An empty clipboard gives an empty string, which then fails in the caller's checks.
        return added.clipboard.contents().value_or(QString());
    }

    // The owner's approval of a request code, through its screen.
    QString approval(const QString& code)
    {
        auto& approve = approveDevice();
        paste(&approve, "pastedCode", code);
        click(&approve, "reviewButton");
        settle(approve);
        click(&approve, "approveButton");
        settle(approve);
        EXPECT_EQ(error(&approve), QString());
        // A failed approval gives an empty string. Callers assert that it isn't empty, so that a
        // later refusal cannot come from having had no code at all.
        return QString::fromStdString(approve.approvalCode().value_or(""));
    }

    // The service and the world are declared before the computers because members are initialised
    // in order and both computers are built from them.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer added { service, world, "alice" };
    AuthenticatorVault* ownerVault = nullptr;
    AuthenticatorVault* addedVault = nullptr;
};

TEST_F(DeviceApprovalScreenTest, TheNewComputerRestoresTheOwnersVaultFromTheApprovalCode)
{
    auto& request = addDevice();
    EXPECT_EQ(request.windowTitle(), QStringLiteral("Add This Device"));
    EXPECT_EQ(text(&request, "requestButton"), QStringLiteral("Create Request"));
    EXPECT_FALSE(shown(&request, "openSection"));

    const QString code = requestCode(request);
    // The canonical code of the stored request, which reads back as the same request.
    ASSERT_TRUE(code.startsWith(QStringLiteral("QVQ1.")));
    const auto parsed = CloudKitDeviceRequest::parse(code.toStdString());
    EXPECT_EQ(parsed, addedVault->local().pendingCloudKitApproval);
    // Encoding the parsed request must give back exactly the same text, so the copied code is the
    // one form of this request.
    EXPECT_EQ(CloudKitShareCode::encode(parsed, CloudKitShareCode::deviceRequestPrefix),
        code.toStdString());
    EXPECT_EQ(text(&request, "requestButton"), QStringLiteral("Replace Request"));
    EXPECT_TRUE(shown(&request, "openSection"));
    // Kept for comparison with the owner's screen, which must derive the same verification code
    // from the pasted request.
    const QString shownCode = text(&request, "verificationCode");

    auto& approve = approveDevice();
    EXPECT_EQ(approve.windowTitle(), QStringLiteral("Approve a Device"));
    // Spaces and a line break around the code, as copying from a message may add, must not matter.
    paste(&approve, "pastedCode", QStringLiteral("  ") + code + QStringLiteral("\n"));
    click(&approve, "reviewButton");
    settle(approve);
    ASSERT_TRUE(shown(&approve, "reviewSection"));
    EXPECT_EQ(text(&approve, "verificationCode"), shownCode);
    click(&approve, "approveButton");
    settle(approve);
    ASSERT_TRUE(approve.approvalCode().has_value());
    EXPECT_EQ(approve.approvalCode()->size(), 113U);
    // The approval empties the field and closes the review, yet the approval code has to survive
    // that change of text.
    EXPECT_TRUE(screen::find<QLineEdit>(&approve, "pastedCode")->text().isEmpty());
    EXPECT_FALSE(shown(&approve, "reviewSection"));
    click(&approve, "copyApprovalButton");
    const QString approvalCode = owner.clipboard.contents().value_or(QString());
    EXPECT_EQ(approvalCode.toStdString(), *approve.approvalCode());

    // A fresh screen, not the one that made the request: the restore has to work from what the
    // vault has stored.
    auto& restore = addDevice();
    paste(&restore, "pastedCode", approvalCode);
    click(&restore, "restoreButton");
    // A successful restore dismisses the screen, so the test waits for that instead of settling a
    // screen that may be gone.
    screen::waitUntil([this] { return added.dismissed(); });
    EXPECT_TRUE(added.dismissed());
    EXPECT_EQ(addedVault->local().destination(), VaultDestination::cloudKit);
    EXPECT_EQ(addedVault->local().document, ownerVault->local().document);
    // Once restored, the new computer can approve further devices itself.
    EXPECT_TRUE(addedVault->canApproveCloudKitDevice());
}

TEST_F(DeviceApprovalScreenTest, ApproveModeFieldRulesWithdrawTheReviewAndTheApprovalCode)
{
    const QString code = requestCode(addDevice());
    auto& approve = approveDevice();
    EXPECT_FALSE(screen::find<QAbstractButton>(&approve, "reviewButton")->isEnabled());
    // Blanks, unlike an empty field, leave the button enabled, and the review then reports them as
    // an invalid approval.
    paste(&approve, "pastedCode", QStringLiteral("   "));
    click(&approve, "reviewButton");
    settle(approve);
    EXPECT_EQ(error(&approve), messageOf(VaultError::Case::invalidDeviceApproval));

    paste(&approve, "pastedCode", code);
    click(&approve, "reviewButton");
    settle(approve);
    EXPECT_EQ(error(&approve), QString());
    ASSERT_TRUE(approve.reviewed().has_value());
    // Editing withdraws the review.
    paste(&approve, "pastedCode", code + QStringLiteral("x"));
    // Otherwise Approve could act on a request that is no longer the one in the field.
    EXPECT_FALSE(approve.reviewed().has_value());
    EXPECT_FALSE(shown(&approve, "reviewSection"));

    paste(&approve, "pastedCode", code);
    click(&approve, "reviewButton");
    settle(approve);
    click(&approve, "approveButton");
    settle(approve);
    ASSERT_TRUE(shown(&approve, "approvalSection"));
    // Emptying (as the approval did) keeps the code; new text withdraws it.
    paste(&approve, "pastedCode", QString());
    EXPECT_TRUE(approve.approvalCode().has_value());
    paste(&approve, "pastedCode", QStringLiteral("Q"));
    EXPECT_FALSE(approve.approvalCode().has_value());
    EXPECT_FALSE(shown(&approve, "approvalSection"));
}

TEST_F(DeviceApprovalScreenTest, AnApprovalOfAReplacedRequestDoesNotRestore)
{
    auto& request = addDevice();
    const QString earlier = approval(requestCode(request));
    ASSERT_FALSE(earlier.isEmpty());

    // The second click puts a new request in place of the one just approved, so the earlier
    // approval no longer answers the pending request.
    click(&request, "requestButton");
    settle(request);
    paste(&request, "pastedCode", earlier);
    click(&request, "restoreButton");
    settle(request);

    EXPECT_EQ(error(&request), messageOf(VaultError::Case::invalidDeviceApproval));
    EXPECT_FALSE(added.dismissed());
    // A refused restore leaves the vault as it was, on the device only.
    EXPECT_EQ(addedVault->local().destination(), VaultDestination::onDevice);
}

TEST_F(DeviceApprovalScreenTest, ARequestFifteenMinutesOldIsNeitherApprovedNorRestored)
{
    auto& request = addDevice();
    const QString code = requestCode(request);
    const QString approved = approval(code);
    ASSERT_FALSE(approved.isEmpty());
    const QString expired = messageOf(VaultError::Case::expiredDeviceApproval);

    // 900 seconds are exactly fifteen minutes, so a request of that very age already counts as
    // expired.
    owner.clock.advance(std::chrono::seconds(900));
    auto& approve = approveDevice();
    paste(&approve, "pastedCode", code);
    click(&approve, "reviewButton");
    settle(approve);
    click(&approve, "approveButton");
    settle(approve);
    // Read only after both clicks, so this doesn't settle whether the review or the approval
    // reports the expiry.
    EXPECT_EQ(error(&approve), expired);
    EXPECT_FALSE(approve.approvalCode().has_value());

    // Each computer has its own clock. Until this one is moved too, the request is still fresh as
    // far as the added computer can tell.
    added.clock.advance(std::chrono::seconds(900));
    auto& restore = addDevice();
    paste(&restore, "pastedCode", approved);
    click(&restore, "restoreButton");
    settle(restore);
    EXPECT_EQ(error(&restore), expired);
    EXPECT_EQ(addedVault->local().destination(), VaultDestination::onDevice);
}

} // namespace
} // namespace tallykeep
