// The owner's "Vault Access" screen of a managed vault at the test service, with a second person
// on a computer of their own: inviting, the claimed invitation's review and approval, the people
// section and its summary of roles, revoking with the new recovery key, the invitation rules,
// and what a failed load leaves on the screen.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "SharingHarness.h"
#include "ShownText.h"
#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "access/VaultAccessView.h"
#include "common/IsolatedText.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "managed/ManagedInvitation.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {
namespace {

using Device = ManagedVaultMembership::Device;
using screen::click;
using screen::error;
using screen::paste;
using screen::settle;
using screen::shown;
using screen::text;

// The shown texts of the labels, without the places a long run may break at.
QStringList texts(const QWidget* root, const char* name)
{
    // Hidden labels are left out, so the size of the list is the number of rows a user would see.
    QStringList found;
    for (const QLabel* label : root->findChildren<QLabel*>(QLatin1String(name))) {
        if (label->isVisibleTo(root)) {
            found.append(QString(label->text()).remove(QChar(0x200B)));
        }
    }
    return found;
}

// A name as the screen shows what a user or a peer wrote: isolated.
QStringList shownName(const std::string& name)
{
    // A list of one, to compare directly with what texts() returns when a single row is expected.
    return { isolated(QString::fromStdString(name)) };
}

// Two signed-in computers on one test service: the owner's, whose vault is already backed up to
// the managed cloud, and the member's, with a local vault ready to join. Each test opens the
// owner's screen through accessScreen() and drives it from there.
class VaultAccessScreenTest : public ::testing::Test {
protected:
    VaultAccessScreenTest()
    {
        // Dates on the screen follow the default locale and the time zone, so both are fixed
        // before any screen is made; the expiry pattern in the first test relies on the English
        // format.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("TZ", "UTC");
        owner.signIn("carol@example.org");
        ownerVault = &owner.vault(owner.addVault("Team", VaultFixtures::vaultWithCodes(2)));
        // The managed vault comes from this step: vaultPath() reads the id it leaves in the local
        // vault, and the access screen needs an owner who can manage access.
        owner.finish(ownerVault->enableBackup(VaultDestination::googleCloud));
        // Enabling the backup can leave a sync pending, which would otherwise send requests of its
        // own during the test.
        ownerVault->cancelPendingSync();
        EXPECT_TRUE(ownerVault->canManageAccess());
        member.signIn("dave@example.org");
        // This vault stays local until a test accepts an invitation into it.
        memberVault = &member.vault(member.addVault("Joined"));
    }
    // The default locale is global to the process, so it is put back for the tests that follow.
    ~VaultAccessScreenTest() override { QLocale::setDefault(QLocale::system()); }

    VaultAccessView& accessScreen()
    {
        auto& shown = owner.show(new VaultAccessView(*ownerVault, *owner.services));
        // Loading ends either in an access list or in an error, and both count as done here, so a
        // test of a failed load can use this method too. Each test then checks which of the two it
        // got.
        screen::waitUntil(
            [&shown] { return shown.access().has_value() || !error(&shown).isEmpty(); });
        return shown;
    }
    std::string vaultPath() const { return "/v2/vaults/" + ownerVault->local().managedCloud->id; }

    // The service and the world are declared before the computers that hold references to them, so
    // they are built first and destroyed last.
    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "carol" };
    Computer member { service, world, "dave" };
    AuthenticatorVault* ownerVault = nullptr;
    AuthenticatorVault* memberVault = nullptr;
};

TEST_F(VaultAccessScreenTest, InvitesApprovesAndRevokesAPerson)
{
    auto& access = accessScreen();
    ASSERT_EQ(error(&access), QString());
    // A fresh vault has one device, the owner's own. It shows a verification code but no revoke
    // button, and the sections for people and invitations stay hidden while they have nothing to
    // list.
    EXPECT_EQ(texts(&access, "deviceTitle"), QStringList { QStringLiteral("This device") });
    EXPECT_EQ(texts(&access, "deviceCode").size(), 1);
    EXPECT_FALSE(shown(&access, "revokeDeviceButton"));
    EXPECT_FALSE(shown(&access, "peopleSection"));
    EXPECT_FALSE(shown(&access, "invitationsSection"));
    // With the recipient field still empty there is nothing to create.
    EXPECT_FALSE(screen::find<QAbstractButton>(&access, "createButton")->isEnabled());

    // The blanks and the line break stand for a carelessly copied account id. They must not reach
    // the invitation: the row's title is compared with the bare id further down.
    paste(&access, "recipientField",
        QStringLiteral("  ") + QString::fromStdString(member.accountID()) + QStringLiteral("\n"));
    click(&access, "createButton");
    settle(access);
    ASSERT_EQ(error(&access), QString());
    // Success empties the field; a refused recipient stays in it, as the next test checks.
    EXPECT_TRUE(screen::find<QLineEdit>(&access, "recipientField")->text().isEmpty());
    ASSERT_TRUE(shown(&access, "invitationReadySection"));
    // A missing link becomes an empty string, which fails the prefix check instead of ending the
    // test on an empty optional.
    const QString link = access.invitationLink().value_or(QString());
    EXPECT_TRUE(link.startsWith(QStringLiteral("tallykeep://invite/#QVI-")));
    click(&access, "copyLinkButton");
    EXPECT_EQ(owner.clipboard.contents(), link);
    EXPECT_EQ(texts(&access, "inviteTitle"), shownName(member.accountID()));
    EXPECT_EQ(texts(&access, "inviteRole"), QStringList { QStringLiteral("Reader") });
    EXPECT_EQ(texts(&access, "waiting").size(), 1);
    // The service keeps the invitation as long as the section says: a day.
    ASSERT_EQ(access.access()->invites.size(), 1U);
    const auto expiresIn = static_cast<qint64>(access.access()->invites.front().expiresAt)
        - QDateTime::currentSecsSinceEpoch();
    // A day is 86400 seconds, so anything from 86280 to 86520 passes. The margin covers the time
    // the requests take, as the expiry is measured against the real clock and not the owner's fake
    // one.
    EXPECT_NEAR(static_cast<double>(expiresIn), 24 * 3600, 120);
    ASSERT_EQ(texts(&access, "inviteExpiry").size(), 1);
    // Matches a text such as "Expires Mar 5, 4:07 PM", where the character before AM or PM is a
    // narrow no-break space and not an ordinary one.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^Expires [A-Z][a-z]{2} \\d{1,2}, \\d{1,2}:\\d{2}\u202F[AP]M$"))
                    .match(texts(&access, "inviteExpiry").front())
                    .hasMatch())
        << texts(&access, "inviteExpiry").front().toStdString();

    // The member's computer claims it; the owner sees the claim after a refresh.
    const ManagedInvitation invitation = ManagedInvitation::parse(link.toStdString());
    // The outcome of the task is not checked here; the verification code read next is what shows
    // that the invitation was claimed.
    static_cast<void>(
        TaskRunner::finish(member.library().acceptInvitation(invitation, memberVault)));
    const std::string memberCode
        = TaskRunner::valueOf(memberVault->managedJoining().invitationVerificationCode());
    // The refresh button sits in the stack's bar and not in the screen, so the search starts at
    // the stack.
    click(owner.stack(), "refreshButton");
    settle(access);
    screen::waitUntil([&access] { return !texts(&access, "inviteCode").isEmpty(); });
    // The owner's row must show the same code as the member's computer, since comparing the two is
    // what the approval asks of the user.
    EXPECT_EQ(texts(&access, "inviteCode"), QStringList { QString::fromStdString(memberCode) });
    click(&access, "reviewApprovalButton");
    ASSERT_TRUE(access.approval().isPresent());
    // The dialog does not block: click() has already returned, so the test can read the dialog and
    // press its button itself. The pointer is not used after that press.
    QMessageBox* approve = access.approval().dialog();
    EXPECT_EQ(approve->text(), QStringLiteral("Approve this device?"));
    // The code reads as one monospaced word: no line break at its hyphens.
    QTextDocument shownText;
    // The informative text is markup, so a text document turns it into the plain text a user reads
    // before the comparison.
    shownText.setHtml(approve->informativeText());
    const QString code = QString::fromStdString(memberCode);
    ASSERT_TRUE(code.contains(QLatin1Char('-')));
    // Each ordinary hyphen is expected as a non-breaking one, so "AB-12" would differ from the
    // shown text in that one character. The replacement works on a copy because replace() changes
    // the string it is called on.
    EXPECT_EQ(shownText.toPlainText(),
        QStringLiteral("Compare ") + QString(code).replace(QLatin1Char('-'), QChar(0x2011))
            + QStringLiteral(" with the verification code on the requesting device."));
    EXPECT_TRUE(approve->informativeText().contains(QStringLiteral("<code>")));
    // Approving is a question, not a warning.
    EXPECT_EQ(approve->icon(), QMessageBox::Question);
    approve->findChild<QPushButton*>(QStringLiteral("approvalDialogAction"))->click();
    settle(access);

    ASSERT_EQ(error(&access), QString());
    EXPECT_FALSE(access.approval().isPresent());
    // Approval uses the invitation up: its link and its row disappear, and the same account turns
    // up among the people with the role it was invited for.
    EXPECT_FALSE(shown(&access, "invitationReadySection"));
    EXPECT_FALSE(shown(&access, "invitationsSection"));
    EXPECT_EQ(texts(&access, "personAccount"), shownName(member.accountID()));
    EXPECT_EQ(texts(&access, "personRoles"), QStringList { QStringLiteral("Reader") });
    EXPECT_FALSE(shown(&access, "recoverySection"));
    // Taken before the revocation, to prove afterwards that the key really changed.
    const std::optional<std::string> earlierKey = ownerVault->recoveryKey();

    click(&access, "revokeAccountButton");
    ASSERT_TRUE(access.revocation().isPresent());
    QMessageBox* revoke = access.revocation().dialog();
    EXPECT_EQ(revoke->text(), QStringLiteral("Revoke access?"));
    EXPECT_EQ(revoke->informativeText(),
        QStringLiteral("This person\u2019s signed-in devices will lose access to future updates. "
                       "Save the new recovery key after revoking."));
    revoke->findChild<QPushButton*>(QStringLiteral("revocationDialogAction"))->click();
    settle(access);

    ASSERT_EQ(error(&access), QString());
    // The member was the only other person, so the whole section goes and not just the row.
    EXPECT_FALSE(shown(&access, "peopleSection"));
    ASSERT_TRUE(shown(&access, "recoverySection"));
    ASSERT_TRUE(ownerVault->recoveryKey().has_value());
    // Both sides are optionals, so the check above that a key exists is needed: a key that had
    // merely vanished would also differ from the earlier one.
    EXPECT_NE(ownerVault->recoveryKey(), earlierKey);
    click(&access, "copyRecoveryKeyButton");
    EXPECT_EQ(owner.clipboard.contents(), QString::fromStdString(*ownerVault->recoveryKey()));
    // The copied key lives for 60 seconds on the fake clock: at 59 it is still there, and one
    // second more removes it. No real time passes.
    owner.clock.advance(std::chrono::seconds(59));
    EXPECT_TRUE(owner.clipboard.contents().has_value());
    owner.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(owner.clipboard.contents().has_value());
}

TEST_F(VaultAccessScreenTest, InvitationRulesAndOneInvitationPerDoubleClick)
{
    auto& access = accessScreen();
    // One character over the limit: an account of 128 is accepted in the test of long accounts
    // below.
    const QString tooLong(129, QLatin1Char('a'));
    // The owner's own account is refused with the same message as a recipient that is too long.
    for (const QString& recipient : { tooLong, QString::fromStdString(owner.accountID()) }) {
        paste(&access, "recipientField", recipient);
        click(&access, "createButton");
        settle(access);
        EXPECT_EQ(error(&access), messageOf(VaultError::Case::invalidRecipient));
        // The refused text stays in the field, so the user can correct it instead of typing it
        // again.
        EXPECT_EQ(screen::find<QLineEdit>(&access, "recipientField")->text(), recipient);
        EXPECT_FALSE(access.invitation().has_value());
    }

    // Counted only after the refused attempts, so the comparison below covers the double click
    // alone.
    const int before = service.count("POST", vaultPath() + " invite");
    paste(&access, "recipientField", QString::fromStdString(member.accountID()));
    auto* picker = screen::find<QComboBox>(&access, "rolePicker");
    EXPECT_EQ(picker->count(), 2);
    picker->setCurrentIndex(picker->findText(QStringLiteral("Editor")));
    auto* create = screen::find<QPushButton>(&access, "createButton");
    // No events are processed between the two clicks, so the second arrives while the first is
    // still at work. The screen has to be busy as soon as the first click returns, or two
    // invitations would be sent.
    create->click();
    create->click();
    settle(access);
    EXPECT_EQ(service.count("POST", vaultPath() + " invite"), before + 1);
    EXPECT_EQ(texts(&access, "inviteRole"), QStringList { QStringLiteral("Editor") });

    // Another own computer: the typed text stays and the row names the owner's device.
    paste(&access, "recipientField", QStringLiteral("kept"));
    click(&access, "inviteOtherDeviceButton");
    settle(access);
    ASSERT_EQ(error(&access), QString());
    EXPECT_EQ(screen::find<QLineEdit>(&access, "recipientField")->text(), QStringLiteral("kept"));
    // The editor's invitation is still listed, so these look for the new row among several instead
    // of comparing the whole list.
    EXPECT_TRUE(texts(&access, "inviteTitle").contains(QStringLiteral("Your other device")));
    EXPECT_TRUE(texts(&access, "inviteRole").contains(QStringLiteral("Owner device")));

    // Cancelling any invitation hides the ready section and removes the row.
    ASSERT_TRUE(shown(&access, "invitationReadySection"));
    // Every row has a cancel button of the same name and click() takes the first one found, so
    // only the number of rows is compared, not which one went.
    const auto rows = texts(&access, "inviteTitle").size();
    click(&access, "cancelInvitationButton");
    settle(access);
    EXPECT_FALSE(shown(&access, "invitationReadySection"));
    EXPECT_EQ(texts(&access, "inviteTitle").size(), rows - 1);
}

TEST_F(VaultAccessScreenTest, AFailedFirstLoadShowsOnlyTheErrorAndAFailedReloadKeepsTheList)
{
    // Set before the screen is made, because the screen loads its list on opening. One fault
    // spoils one request: the refresh below succeeds without anything being lifted, and the later
    // failure needs a fault of its own.
    service.fault("GET", vaultPath() + "/access", "status", 500);
    auto& access = accessScreen();
    EXPECT_EQ(error(&access), messageOf(VaultError::Case::syncUnavailable));
    EXPECT_FALSE(access.access().has_value());
    // With no list ever loaded there is nothing to manage, so the sections stay away, and the
    // loading row must not linger beside the error.
    EXPECT_FALSE(shown(&access, "inviteSection"));
    EXPECT_FALSE(shown(&access, "devicesSection"));
    EXPECT_FALSE(shown(&access, "loadingRow"));

    click(owner.stack(), "refreshButton");
    // Checked without settling first: no events have run since the click, so the request is still
    // under way and progress stands in the button's place.
    EXPECT_FALSE(shown(owner.stack(), "refreshButton"));
    EXPECT_TRUE(shown(owner.stack(), "toolbarProgress"));
    settle(access);
    // A successful load also clears the message of the failed one.
    EXPECT_EQ(error(&access), QString());
    EXPECT_TRUE(shown(&access, "inviteSection"));
    EXPECT_EQ(texts(&access, "deviceTitle"), QStringList { QStringLiteral("This device") });

    service.fault("GET", vaultPath() + "/access", "status", 500);
    click(owner.stack(), "refreshButton");
    settle(access);
    EXPECT_EQ(error(&access), messageOf(VaultError::Case::syncUnavailable));
    // Unlike the first load, this failure has an earlier list to fall back on, so the error
    // appears together with the rows already known.
    EXPECT_TRUE(shown(&access, "inviteSection"));
    EXPECT_EQ(texts(&access, "deviceTitle"), QStringList { QStringLiteral("This device") });
}

TEST_F(VaultAccessScreenTest, ReturnInTheRecipientFieldOrOnItsPickerCreatesTheInvitation)
{
    auto& access = accessScreen();
    // A window this small cannot show the whole form, which gives the check that the message is
    // scrolled into view something to prove.
    owner.stack()->resize(455, 370);
    owner.stack()->activateWindow();
    // Keyboard focus needs an active window, so the test stops here if the window system does not
    // grant it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.stack()));
    auto* recipient = screen::find<QLineEdit>(&access, "recipientField");
    auto* picker = screen::find<QComboBox>(&access, "rolePicker");
    const int before = service.count("POST", vaultPath() + " invite");
    recipient->setFocus();
    // A recipient of blanks alone counts as empty, so Return must send nothing.
    paste(&access, "recipientField", QStringLiteral("   "));
    QTest::keyClick(recipient, Qt::Key_Return);
    settle(access);
    EXPECT_EQ(service.count("POST", vaultPath() + " invite"), before);

    paste(&access, "recipientField", QString::fromStdString(member.accountID()));
    QTest::keyClick(recipient, Qt::Key_Return);
    settle(access);
    ASSERT_EQ(error(&access), QString());
    EXPECT_EQ(service.count("POST", vaultPath() + " invite"), before + 1);
    EXPECT_TRUE(shown(&access, "invitationReadySection"));

    // Refused on the picker: the link of the earlier invitation is no longer offered for this
    // recipient, and the message stands in view beside the field it is about.
    paste(&access, "recipientField", QString(129, QLatin1Char('a')));
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Return);
    settle(access);
    EXPECT_EQ(error(&access), messageOf(VaultError::Case::invalidRecipient));
    EXPECT_FALSE(shown(&access, "invitationReadySection"));
    EXPECT_EQ(access.invitationLink(), std::nullopt);
    // Return was pressed on the picker, yet the focus has to move to the field that must be
    // corrected.
    EXPECT_EQ(QApplication::focusWidget(), recipient);
    const QLabel* message = screen::find<QLabel>(&access, "errorLine");
    // Scrolling may finish only after the screen stops being busy, so the positions are awaited.
    // Message and field must be in view together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(*message) && inView(*recipient); }));

    paste(&access, "recipientField", QString::fromStdString(member.accountID()));
    picker->setCurrentIndex(picker->findText(QStringLiteral("Editor")));
    QTest::keyClick(picker, Qt::Key_Return);
    settle(access);
    ASSERT_EQ(error(&access), QString());
    // Two requests in all: neither the blank recipient nor the one that was too long reached the
    // service.
    EXPECT_EQ(service.count("POST", vaultPath() + " invite"), before + 2);
    EXPECT_TRUE(shown(&access, "invitationReadySection"));
    EXPECT_TRUE(texts(&access, "inviteRole").contains(QStringLiteral("Editor")));
}

TEST_F(VaultAccessScreenTest, TabFromTheBarIntoTheScreenScrollsToWhereTheFocusLands)
{
    auto& access = accessScreen();
    owner.stack()->resize(455, 370);
    owner.stack()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.stack()));
    // Three rows make the form longer than the small window, so its end and its beginning cannot
    // both be in view.
    for (int index = 0; index < 3; ++index) {
        paste(&access, "recipientField", QStringLiteral("person%1@example.org").arg(index));
        click(&access, "createButton");
        settle(access);
    }
    // Down at the last row, then round through the bar and back into the screen.
    QList<QPushButton*> rows
        = access.findChildren<QPushButton*>(QStringLiteral("cancelInvitationButton"));
    ASSERT_EQ(rows.size(), 3);
    rows.last()->setFocus(Qt::TabFocusReason);
    // Restricted to direct children, so that a scroll area nested deeper in the screen is not
    // taken for the form.
    auto* form = access.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    form->ensureWidgetVisible(rows.last());
    // The form has to be at its lower end before the focus leaves it; otherwise the place where
    // Tab lands might be in view without any scrolling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inView(*rows.last()); }));
    auto* refresh = screen::find<QPushButton>(owner.stack(), "refreshButton");
    refresh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(refresh, Qt::Key_Tab);
    QWidget* landed = QApplication::focusWidget();
    ASSERT_NE(landed, nullptr);
    // Rules out that Tab merely reached another button of the bar, which is in view anyway and
    // would pass the next check.
    EXPECT_TRUE(access.isAncestorOf(landed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(*landed); }));
}

TEST_F(VaultAccessScreenTest, LongAccountsAndPastedLinksStayWithinTheSmallestSheet)
{
    auto& access = accessScreen();
    owner.stack()->resize(455, 370);
    // The longest account an invitation may name, with a bidirectional control in it.
    const QString longest = QStringLiteral("\u202e") + QString(127, QLatin1Char('m'));
    paste(&access, "recipientField", longest);
    click(&access, "createButton");
    settle(access);
    ASSERT_EQ(error(&access), QString());
    // Three links in a row give the field a text far wider than the window; the field must scroll
    // it inside and not grow.
    paste(&access, "recipientField", access.invitationLink().value_or(QString()).repeated(3));
    // Runs the event loop briefly, so that the layout reflects the new row and text before
    // anything is measured.
    QTest::qWait(50);

    // The control character is kept, but isolation stops it from reversing the text around the
    // name.
    EXPECT_EQ(texts(&access, "inviteTitle"), QStringList { isolated(longest) });
    auto* form = access.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    const QWidget* viewport = form->viewport();
    for (const QWidget* control : form->widget()->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(form)
            || !(qobject_cast<const QAbstractButton*>(control)
                || qobject_cast<const QLabel*>(control) || qobject_cast<const QLineEdit*>(control)
                || qobject_cast<const QComboBox*>(control))) {
            continue;
        }
        // Adds the control's name to a failure. The checks below do not stop the loop, so one run
        // reports every control that stands out.
        SCOPED_TRACE(control->objectName().toStdString());
        // Measured in the viewport's coordinates: a negative value means cut off on the left, and
        // left plus width beyond the viewport means cut off on the right.
        const int left = control->mapTo(viewport, QPoint(0, 0)).x();
        EXPECT_GE(left, 0);
        EXPECT_LE(left + control->width(), viewport->width());
    }
}

TEST(VaultAccessRolesTest, SummarisesOnePersonsDevices)
{
    // Only the role varies; the other values are fillers, the same for every device.
    const auto device = [](ManagedVaultRole role) { return Device { "id", {}, "a", role }; };
    // Equal roles collapse, so two editors still read "Editor", while a reader and an editor
    // together get the combined phrase. The last row fixes the fallback: a list without an editor
    // reads "Reader", even when its one device is an owner's.
    const struct {
        std::vector<Device> devices;
        QString summary;
    } cases[] = {
        { { device(ManagedVaultRole::editor) }, QStringLiteral("Editor") },
        { { device(ManagedVaultRole::editor), device(ManagedVaultRole::editor) },
            QStringLiteral("Editor") },
        { { device(ManagedVaultRole::reader), device(ManagedVaultRole::editor) },
            QStringLiteral("Reader and editor devices") },
        { { device(ManagedVaultRole::reader) }, QStringLiteral("Reader") },
        { { device(ManagedVaultRole::owner) }, QStringLiteral("Reader") },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(VaultAccessView::accessSummary(row.devices), row.summary);
    }
}

} // namespace
} // namespace tallykeep
