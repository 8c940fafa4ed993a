// What the iCloud screens show of codes and names, at the smallest size of the sheets that hold
// them: verification codes in a monospaced font on one line, never broken at a hyphen; the
// longest accounts and vault names a peer can send wrap inside the sheet, with every button and
// picker in view and the whole text at hand; and names shown isolated, so that a bidirectional
// control in one cannot reorder the screen's own text around it.
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "SharingHarness.h"
#include "ShownText.h"
#include "TaskRunner.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "common/IsolatedText.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"

namespace tallykeep {
namespace {

using screen::click;
using screen::error;
using screen::paste;
using screen::settle;
using screen::shown;

// The size of the backup sheet at its smallest, which the pushed screens fill.
constexpr int sheetWidth = 455;
constexpr int sheetHeight = 370;

// What a verification code is written in (RFC 4648 base32, grouped with hyphens).
const QString base32Alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567-");

// The longest account a request may carry (256 bytes), a right-to-left override first and no
// space to wrap at.
const QString longestAccount = QStringLiteral("\u202e") + QString(253, QLatin1Char('m'));
const std::string longestShown = isolated(longestAccount).toStdString();

std::string shownText(const QWidget* root, const char* name)
{
    return screen::unbroken(root, name).toStdString();
}

std::string toolTip(const QWidget* root, const char* name)
{
    const auto* label = screen::find<QLabel>(root, name);
    return label ? label->toolTip().toStdString() : std::string();
}

void expectWithinTheForm(const QWidget* root)
{
    const QStringList outside = screen::outsideTheForm(root);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral(", ")).toStdString();
}

class ICloudScreenTextTest : public ::testing::Test {
protected:
    ICloudScreenTextTest()
    {
        owner.signIn("alice@example.org");
        const Uuid family = owner.addVault("Family", VaultFixtures::vaultWithCodes(2));
        spare = owner.addVault("Spare");
        ownerVault = &owner.vault(family);
        owner.finish(ownerVault->enableBackup(VaultDestination::cloudKit));
        ownerVault->cancelPendingSync();
        recipient.signIn("bob@example.org");
    }

    // The code of the recipient's share request, its app account replaced.
    QString requestFrom(AuthenticatorVault& asking, const QString& appAccount)
    {
        recipient.finish(asking.cloudKitSharing().requestCloudKitShare());
        CloudKitShareRequest request = *asking.local().pendingCloudKitShare;
        request.appAccount = appAccount.toStdString();
        return QString::fromStdString(
            CloudKitShareCode::encode(request, CloudKitShareCode::shareRequestPrefix));
    }

    // Every code label of the screen: monospaced, the code as it is, whole on one line.
    static void expectCodeShown(const QWidget* root, const QString& code)
    {
        const auto* label = screen::find<QLabel>(root, "verificationCode");
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isVisibleTo(root));
        EXPECT_TRUE(monospacedAsSeen(*label, base32Alphabet));
        EXPECT_TRUE(wholeOnOneLine(*label, code));
    }

    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer recipient { service, world, "bob" };
    AuthenticatorVault* ownerVault = nullptr;
    // An empty vault of the owner's computer, as on a computer being added.
    Uuid spare;
};

TEST_F(ICloudScreenTextTest, VerificationCodesAreMonospacedOnOneLine)
{
    AuthenticatorVault& added = owner.vault(spare);
    auto& adding = owner.show(new CloudKitAddDeviceView(added, owner.library(), *owner.services));
    owner.stack()->resize(sheetWidth, sheetHeight);
    click(&adding, "requestButton");
    settle(adding);
    const CloudKitDeviceRequest device = *added.local().pendingCloudKitApproval;
    const QString deviceCode = QString::fromStdString(device.verificationCode());
    screen::layOut();
    expectCodeShown(&adding, deviceCode);
    // The field for the answer, beside it, is wide enough to say what it is for.
    EXPECT_TRUE(placeholderShowsWhole(*screen::find<QLineEdit>(&adding, "pastedCode")));

    auto& approving = owner.show(new CloudKitApproveDeviceView(*ownerVault, *owner.services));
    owner.stack()->resize(sheetWidth, sheetHeight);
    paste(&approving, "pastedCode",
        QString::fromStdString(
            CloudKitShareCode::encode(device, CloudKitShareCode::deviceRequestPrefix)));
    click(&approving, "reviewButton");
    settle(approving);
    screen::layOut();
    expectCodeShown(&approving, deviceCode);
    // The approval is no warning: drawn as the review button is.
    const auto* approve = screen::find<QAbstractButton>(&approving, "approveButton");
    const auto* review = screen::find<QAbstractButton>(&approving, "reviewButton");
    EXPECT_EQ(approve->palette().color(QPalette::ButtonText),
        review->palette().color(QPalette::ButtonText));
    EXPECT_EQ(approve->styleSheet(), review->styleSheet());

    AuthenticatorVault& joining = recipient.vault(recipient.addVault("Joined"));
    auto& asking = recipient.show(
        new CloudKitShareRecipientView(joining, recipient.library(), *recipient.services));
    recipient.stack()->resize(sheetWidth, sheetHeight);
    click(&asking, "requestButton");
    settle(asking);
    const CloudKitShareRequest share = *joining.local().pendingCloudKitShare;
    const QString shareCode = QString::fromStdString(share.verificationCode());
    screen::layOut();
    expectCodeShown(&asking, shareCode);
    EXPECT_TRUE(placeholderShowsWhole(*screen::find<QLineEdit>(&asking, "input")));

    auto& sharing = owner.show(new CloudKitShareOwnerView(*ownerVault, *owner.services));
    settle(sharing);
    owner.stack()->resize(sheetWidth, sheetHeight);
    paste(&sharing, "input",
        QString::fromStdString(
            CloudKitShareCode::encode(share, CloudKitShareCode::shareRequestPrefix)));
    click(&sharing, "reviewButton");
    settle(sharing);
    screen::layOut();
    expectCodeShown(&sharing, shareCode);
}

TEST_F(ICloudScreenTextTest, TheLongestAccountsWrapWithinTheSmallestSheetAndShowIsolated)
{
    AuthenticatorVault& joining = recipient.vault(recipient.addVault("Joined"));
    const QString code = requestFrom(joining, longestAccount);
    auto& sharing = owner.show(new CloudKitShareOwnerView(*ownerVault, *owner.services));
    settle(sharing);
    owner.stack()->resize(sheetWidth, sheetHeight);
    paste(&sharing, "input", code);
    click(&sharing, "reviewButton");
    settle(sharing);
    ASSERT_TRUE(shown(&sharing, "reviewSection")) << error(&sharing).toStdString();
    screen::layOut();
    EXPECT_EQ(shownText(&sharing, "accountValue"), longestShown);
    EXPECT_EQ(toolTip(&sharing, "accountValue"), longestShown);
    expectWithinTheForm(&sharing);

    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(error(&sharing), QString());
    ASSERT_EQ(sharing.members().size(), 1U);
    screen::layOut();
    EXPECT_EQ(shownText(&sharing, "memberAccount"), longestShown);
    EXPECT_EQ(toolTip(&sharing, "memberAccount"), longestShown);
    expectWithinTheForm(&sharing);

    // The invitation pasted many times over on the recipient's side.
    auto& asking = recipient.show(
        new CloudKitShareRecipientView(joining, recipient.library(), *recipient.services));
    recipient.stack()->resize(sheetWidth, sheetHeight);
    paste(&asking, "input", sharing.invitationLink().value_or(QString()).repeated(4));
    screen::layOut();
    expectWithinTheForm(&asking);
}

TEST_F(ICloudScreenTextTest, ALongVaultNameWrapsWithinTheSmallestInvitationSheet)
{
    const QString name = QStringLiteral("\u202eFamily ") + QString(120, QLatin1Char('W'));
    AuthenticatorVault& joining = recipient.vault(recipient.addVault(name.toStdString()));
    recipient.finish(joining.cloudKitSharing().requestCloudKitShare());
    const CloudKitShareTicket ticket
        = TaskRunner::valueOf(ownerVault->cloudKitSharing().approveCloudKitShare(
            *joining.local().pendingCloudKitShare, ManagedVaultRole::reader));

    CloudKitInvitationLinkView sheet(recipient.library(), ticket, *recipient.services,
        [](std::function<void()>) { return new QLabel(QStringLiteral("Sign in")); });
    sheet.resize(
        CloudKitInvitationLinkView::minimumWidth, CloudKitInvitationLinkView::minimumHeight);
    sheet.show();
    screen::layOut();
    ASSERT_EQ(sheet.target(), &joining);
    EXPECT_EQ(shownText(&sheet, "vaultName"), isolated(name).toStdString());
    EXPECT_EQ(toolTip(&sheet, "vaultName"), isolated(name).toStdString());
    expectWithinTheForm(&sheet);
}

TEST_F(ICloudScreenTextTest, AnAccountWithLineBreaksShowsOnOneLineAndIsKeptAsItCame)
{
    // As another person's computer may send it.
    const QString account = QStringLiteral("bob\r\nat\u2028home");
    const std::string line = isolated(QStringLiteral("bob at home")).toStdString();
    AuthenticatorVault& joining = recipient.vault(recipient.addVault("Joined"));
    const QString code = requestFrom(joining, account);
    auto& sharing = owner.show(new CloudKitShareOwnerView(*ownerVault, *owner.services));
    settle(sharing);
    paste(&sharing, "input", code);
    click(&sharing, "reviewButton");
    settle(sharing);
    ASSERT_TRUE(shown(&sharing, "reviewSection")) << error(&sharing).toStdString();
    EXPECT_EQ(shownText(&sharing, "accountValue"), line);
    click(&sharing, "approveButton");
    settle(sharing);
    ASSERT_EQ(error(&sharing), QString());
    ASSERT_EQ(sharing.members().size(), 1U);
    EXPECT_EQ(sharing.members().front().appAccount, account.toStdString());
    EXPECT_EQ(shownText(&sharing, "memberAccount"), line);
}

TEST_F(ICloudScreenTextTest, AVaultNameWithLineBreaksShowsOnOneLineInTheInvitationSheet)
{
    const std::string name = "Bank of\nthe North";
    AuthenticatorVault& joining = recipient.vault(recipient.addVault(name));
    recipient.finish(joining.cloudKitSharing().requestCloudKitShare());
    const CloudKitShareTicket ticket
        = TaskRunner::valueOf(ownerVault->cloudKitSharing().approveCloudKitShare(
            *joining.local().pendingCloudKitShare, ManagedVaultRole::reader));
    CloudKitInvitationLinkView sheet(recipient.library(), ticket, *recipient.services,
        [](std::function<void()>) { return new QLabel(QStringLiteral("Sign in")); });
    sheet.show();
    screen::layOut();
    ASSERT_EQ(sheet.target(), &joining);
    EXPECT_EQ(shownText(&sheet, "vaultName"),
        isolated(QStringLiteral("Bank of the North")).toStdString());
    EXPECT_EQ(joining.summary().name, name);
}

} // namespace
} // namespace tallykeep
