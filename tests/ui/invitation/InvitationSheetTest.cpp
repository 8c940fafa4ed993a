// The invitation sheet settles which vault receives a managed-vault invitation: the selected one
// when it is empty and on this device, else a new empty vault named in the sheet; then it is the
// backup screen of that vault with the invitation linked.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "FakeManagedVaultRemote.h"
#include "LibraryHarness.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "backup/BackupView.h"
#include "invitation/VaultInvitationLinkView.h"
#include "kit/ScreenServices.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// The first test compares this value with what the backup screen holds, so the sheet has to pass
// both parts on unchanged.
const ManagedInvitation invitation { "vault-id", "token" };

// The members are declared in the order they depend on one another: the account uses the harness's
// keychain, the sign-in uses the account, and the services use them all. Another order would hand
// out members that are not constructed yet.
class InvitationSheetTest : public ::testing::Test {
protected:
    InvitationSheetTest()
    {
        // Set before a test builds its library, so that a managed-vault client is there by
        // default. The last test sets it back to null.
        m_harness.managedRemote = std::make_shared<FakeManagedVaultAccessRemote>();
    }

    // Tells the sheet's current step by the object name of the page on top. The sheet must hold a
    // stacked widget, since the search result is used directly.
    static QString shownPage(const VaultInvitationLinkView& sheet)
    {
        return sheet.findChild<QStackedWidget*>()->currentWidget()->objectName();
    }

    // The sheet as the window presents it.
    std::unique_ptr<VaultInvitationLinkView> sheetFor(VaultLibrary& library)
    {
        auto sheet = std::make_unique<VaultInvitationLinkView>(library, invitation);
        // The services are a fixture member and so outlive the sheet, which is a local of the
        // test.
        sheet->setScreenServices(&m_services);
        return sheet;
    }

    LibraryHarness m_harness;
    CloudAccount m_account { std::nullopt, m_harness.keychain.keychain };
    CloudSignIn m_signIn { m_account, nullptr, nullptr };
    ScreenServices m_services { m_account, m_signIn, m_harness.pasteboard, m_harness.clock, {} };
};

TEST_F(InvitationSheetTest, AnEmptySelectedVaultReceivesTheInvitationWithoutAskingForAName)
{
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    const auto sheet = sheetFor(*library);
    sheet->show();

    EXPECT_EQ(sheet->target(), library->selected());
    EXPECT_EQ(shownPage(*sheet), QStringLiteral("backupStack"));
    ASSERT_NE(sheet->backupView(), nullptr);
    EXPECT_EQ(sheet->backupView()->linkedInvitation(), invitation);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Vault Invitation"));
    // It opens on its first control, the request, not on the sheet.
    const QWidget* focus = sheet->focusWidget();
    // With no focus at all the comparison fails with the word "nothing" instead of dereferencing
    // null.
    EXPECT_EQ(focus ? focus->objectName() : QStringLiteral("nothing"),
        QStringLiteral("requestLinkedAccessButton"));
    // "Done" closes the sheet.
    sheet->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(InvitationSheetTest, CreatesANamedEmptyVaultWhenTheSelectedOneHoldsCodes)
{
    // Two codes make the selected vault unfit to receive the invitation, so the sheet has no
    // target until a vault is created.
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(2));
    const auto library = m_harness.makeLibrary();
    const auto shown = sheetFor(*library);
    VaultInvitationLinkView& sheet = *shown;
    sheet.show();
    ASSERT_EQ(sheet.target(), nullptr);
    auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("nameField"));
    auto* create = sheet.findChild<QPushButton*>(QStringLiteral("createEmptyVaultButton"));
    EXPECT_FALSE(create->isEnabled());
    // Spaces alone do not count as a name, so the button has to stay disabled.
    QTest::keyClicks(name, "   ");
    EXPECT_FALSE(create->isEnabled());
    // Return in the name creates the vault only once there is a name.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(sheet.target(), nullptr);
    EXPECT_TRUE(sheet.isVisible());

    // Typed after the three spaces already in the field, which then holds "   Team ". The vault is
    // expected to be called "Team", so spaces are dropped at both ends.
    QTest::keyClicks(name, "Team ");
    ASSERT_TRUE(create->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);

    // An assertion, because the lines below dereference the target.
    ASSERT_NE(sheet.target(), nullptr);
    EXPECT_EQ(sheet.target(), library->selected());
    EXPECT_EQ(sheet.target()->summary().name, "Team");
    EXPECT_TRUE(sheet.target()->local().document.codes().empty());
    EXPECT_EQ(shownPage(sheet), QStringLiteral("backupStack"));
    // A linked invitation makes the hosted service the screen's destination.
    EXPECT_EQ(sheet.backupView()->destination(), VaultDestination::googleCloud);
}

TEST_F(InvitationSheetTest, AFailedCreationShowsTheMessageAndKeepsTheName)
{
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    const auto library = m_harness.makeLibrary();
    // Set only once the first vault and the library are in place, so that the failure meets the
    // creation started from the sheet.
    m_harness.keychain.items.answer(FakeKeychainBackend::Operation::add, -25308);
    // Built without the screen services: the target stays null here, so the backup screen is not
    // reached.
    VaultInvitationLinkView sheet(*library, invitation);
    sheet.show();
    auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("nameField"));
    QTest::keyClicks(name, "Team");

    sheet.findChild<QPushButton*>(QStringLiteral("createEmptyVaultButton"))->click();

    auto* error = sheet.findChild<QLabel*>(QStringLiteral("errorLine"));
    EXPECT_FALSE(error->isHidden());
    // The keychain's message, then what to do about the locked keyring on a line of its own.
    EXPECT_TRUE(error->text().startsWith(
        QStringLiteral("The local vault couldn\u2019t be accessed (Keychain -25308).\n")));
    // The name stays for another attempt, and the catalog still counts one vault, so the failed
    // creation left no entry behind.
    EXPECT_EQ(name->text(), QStringLiteral("Team"));
    EXPECT_EQ(sheet.target(), nullptr);
    EXPECT_EQ(library->catalog()->vaults.size(), 1U);
}

TEST_F(InvitationSheetTest, CancelCreatesNothingAndKeepsTheSelection)
{
    m_harness.addVault("Personal", VaultFixtures::vaultWithCodes(1));
    const auto library = m_harness.makeLibrary();
    // Kept as a pointer, so the check at the end asks for the very same vault object.
    AuthenticatorVault* selected = library->selected();
    VaultInvitationLinkView sheet(*library, invitation);
    sheet.show();

    sheet.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();

    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(library->catalog()->vaults.size(), 1U);
    EXPECT_EQ(library->selected(), selected);
}

TEST_F(InvitationSheetTest, WithoutAManagedVaultClientOnlyExplainsWhy)
{
    // Has to come before makeLibrary(), and takes back what the fixture's constructor set. The
    // empty vault below would otherwise receive the invitation, as in the first test, so the null
    // target comes from the absent client.
    m_harness.managedRemote = nullptr;
    m_harness.addVault("Personal");
    const auto library = m_harness.makeLibrary();
    VaultInvitationLinkView sheet(*library, invitation);
    sheet.show();

    EXPECT_EQ(sheet.target(), nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("unavailableText"))->text(),
        QStringLiteral("Google Cloud invitations are unavailable in this build."));
    // findChild also finds hidden widgets, so null means that the field and the button were not
    // built at all. Cancel must still be there as a way out.
    EXPECT_EQ(sheet.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("createEmptyVaultButton")), nullptr);
    EXPECT_NE(sheet.findChild<QPushButton*>(QStringLiteral("cancelButton")), nullptr);
}

} // namespace
} // namespace tallykeep
