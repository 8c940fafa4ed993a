// "Share Invitation" on both screens that hand out an invitation link, the managed vault's access
// screen and the iCloud share screen, through the desktop the screens are handed: a new e-mail in
// the mail program with the invitation's title and link, or, where no mail program takes it, the
// alert that says so and points to copying the link; the link is never logged either way.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>

#include "SharingHarness.h"
#include "access/VaultAccessView.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "kit/DesktopLinks.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using screen::click;
using screen::paste;
using screen::settle;

QStringList logged;

void keep(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.append(message);
}

// A screen with an invitation link on it, and the subject its e-mail has.
struct Shared {
    QWidget* screen = nullptr;
    QString title;
    QString link;
};

class InvitationMailTest : public ::testing::Test {
protected:
    InvitationMailTest()
    {
        owner.signIn("alice@example.org");
        managed = owner.addVault("Team", VaultFixtures::vaultWithCodes(1));
        shared = owner.addVault("Family", VaultFixtures::vaultWithCodes(1));
        other.signIn("bob@example.org");
        joining = other.addVault("Joined");
    }

    // The access screen of a managed vault once the other person is invited.
    Shared accessScreen()
    {
        AuthenticatorVault& vault = owner.vault(managed);
        owner.finish(vault.enableBackup(VaultDestination::googleCloud));
        vault.cancelPendingSync();
        auto& access = owner.show(new VaultAccessView(vault, *owner.services));
        screen::waitUntil([&access] { return access.access().has_value(); });
        paste(&access, "recipientField", QString::fromStdString(other.accountID()));
        click(&access, "createButton");
        settle(access);
        return { &access, QStringLiteral("Tallykeep vault invitation"),
            access.invitationLink().value_or(QString()) };
    }

    // The share screen of an iCloud vault once the other person's request is approved.
    Shared iCloudShareScreen()
    {
        AuthenticatorVault& vault = owner.vault(shared);
        owner.finish(vault.enableBackup(VaultDestination::cloudKit));
        vault.cancelPendingSync();
        auto& asking = other.show(
            new CloudKitShareRecipientView(other.vault(joining), other.library(), *other.services));
        click(&asking, "requestButton");
        settle(asking);
        click(&asking, "copyRequestButton");
        settle(asking);
        const QString request = other.clipboard.contents().value_or(QString());

        auto& sharing = owner.show(new CloudKitShareOwnerView(vault, *owner.services));
        settle(sharing);
        paste(&sharing, "input", request);
        click(&sharing, "reviewButton");
        settle(sharing);
        click(&sharing, "approveButton");
        settle(sharing);
        return { &sharing, QStringLiteral("Tallykeep iCloud vault invitation"),
            sharing.invitationLink().value_or(QString()) };
    }

    TestService service;
    clouddbtest::CloudDatabaseWorld world { clouddbtest::Driver::sqlite };
    Computer owner { service, world, "alice" };
    Computer other { service, world, "bob" };
    Uuid managed;
    Uuid shared;
    Uuid joining;
};

TEST_F(InvitationMailTest, ShareInvitationWritesAnEmailOrSaysThereIsNoMailProgram)
{
    const struct {
        const char* name;
        bool handedIn;
        bool hasMail;
        bool opens;
    } desktops[] = {
        { "no mail program", true, false, true },
        // Qt's opener, when it finds no program for a link after all, says so naming it.
        { "a mail program that does not open", true, true, false },
        { "no desktop handed to the screens", false, true, true },
        { "a mail program", true, true, true },
    };
    const struct {
        const char* name;
        std::function<Shared()> show;
    } screens[] = {
        { "access", [this] { return accessScreen(); } },
        { "iCloud share", [this] { return iCloudShareScreen(); } },
    };
    for (const auto& shown : screens) {
        SCOPED_TRACE(shown.name);
        const Shared screen = shown.show();
        ASSERT_FALSE(screen.link.isEmpty()) << screen::error(screen.screen).toStdString();
        // What of the link would show in a message: its code, unchanged by percent-encoding.
        const QString code = screen.link.mid(screen.link.indexOf(QLatin1Char('#')) + 1).left(16);
        ASSERT_EQ(code.size(), 16);

        for (const auto& row : desktops) {
            SCOPED_TRACE(row.name);
            QList<QUrl> opened;
            DesktopLinks desktop(
                [&opened, &row](const QUrl& url) {
                    opened.append(url);
                    if (!row.opens) {
                        qWarning(
                            "Unable to detect a launcher for '%s'", qPrintable(url.toString()));
                    }
                    return row.opens;
                },
                [&row] { return row.hasMail; });
            owner.services->desktop = row.handedIn ? &desktop : nullptr;
            logged.clear();
            const QtMessageHandler previous = qInstallMessageHandler(keep);
            click(screen.screen, "shareButton");
            qInstallMessageHandler(previous);
            owner.services->desktop = &owner.desktop;

            for (const QString& message : logged) {
                EXPECT_FALSE(message.contains(code)) << message.toStdString();
            }
            const QPointer<QMessageBox> alert
                = screen.screen->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
            if (row.handedIn && row.hasMail && row.opens) {
                EXPECT_EQ(alert, nullptr);
                ASSERT_EQ(opened.size(), 1);
                const QUrlQuery query(opened.front());
                EXPECT_EQ(opened.front().scheme(), QStringLiteral("mailto"));
                EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                    screen.title);
                EXPECT_EQ(
                    query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), screen.link);
                continue;
            }
            // The opener is tried only where there is a mail program.
            EXPECT_EQ(opened.size(), row.handedIn && row.hasMail ? 1 : 0);
            ASSERT_NE(alert, nullptr);
            EXPECT_TRUE(alert->isVisible());
            EXPECT_EQ(alert->windowTitle(), QStringLiteral("No E-mail Program"));
            EXPECT_EQ(alert->text(), QStringLiteral("No E-mail Program"));
            EXPECT_EQ(alert->informativeText(),
                QStringLiteral("No e-mail program is set up on this computer. Copy the "
                               "invitation link instead and send it another way."));
            // The alert opens as a person opens it, with the keyboard on its button.
            alert->activateWindow();
            ASSERT_TRUE(
                QTest::qWaitFor([&alert] { return QApplication::activeWindow() == alert; }));
            EXPECT_EQ(QApplication::focusWidget(),
                alert->findChild<QPushButton*>(QStringLiteral("okButton")));
            alert->close();
            ASSERT_TRUE(QTest::qWaitFor([&alert] { return alert.isNull(); }));
        }
    }
}

} // namespace
} // namespace tallykeep
