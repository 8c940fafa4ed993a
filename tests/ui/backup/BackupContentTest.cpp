// What the "Backup & Sync" sheet shows, as the pure function of its facts: the destination it works
// on, the middle of the form in its order, the title, the storage rows, the forms and the enable
// section's buttons, without a widget.
#include <gtest/gtest.h>

#include "backup/BackupContent.h"

namespace tallykeep {
namespace {

using Connection = BackupContent::Connection;
constexpr auto onDevice = VaultDestination::onDevice;
constexpr auto google = VaultDestination::googleCloud;
constexpr auto iCloud = VaultDestination::cloudKit;

// A vault on this device, signed in, with both cloud destinations configured.
BackupFacts both()
{
    // The facts not set here keep their defaults, so a row of the tables below names just what
    // makes it different.
    BackupFacts facts;
    facts.available = { google, iCloud };
    facts.configured = { google, iCloud };
    facts.signedIn = true;
    return facts;
}

// Those facts, changed.
template <class Change> BackupFacts with(Change change)
{
    // Each call starts from new facts, and the change gets them by reference; what one row sets
    // cannot reach another.
    BackupFacts facts = both();
    change(facts);
    return facts;
}

TEST(BackupContentTest, TheDestinationIsTheStoredOneThenARequestsThenTheLinksThenThePicked)
{
    // Several rows set facts that pull towards different destinations, to show which one wins.
    const struct {
        const char* name;
        BackupFacts facts;
        VaultDestination destination;
        // True in the rows where two destinations are available and nothing has settled the
        // choice; a stored destination, a pending request or a link takes the picker away.
        bool picker;
        // The one destination the vault could be backed up to without picking. It is empty while
        // the picker is offered, with nothing available, once the vault is stored, and during a
        // pending invite.
        std::optional<VaultDestination> backUpTo;
    } cases[] = {
        { "nothing picked", both(), google, true, std::nullopt },
        { "iCloud picked", with([](BackupFacts& f) { f.selected = iCloud; }), iCloud, true,
            std::nullopt },
        { "one configured", with([](BackupFacts& f) { f.available = { iCloud }; }), iCloud, false,
            iCloud },
        { "none configured", with([](BackupFacts& f) { f.available.clear(); }), onDevice, false,
            std::nullopt },
        { "backed up to iCloud", with([](BackupFacts& f) {
             // The stored destination beats the picked one, so google has no effect here.
             f.stored = iCloud;
             f.selected = google;
         }),
            iCloud, false, std::nullopt },
        { "a pending invite", with([](BackupFacts& f) {
             // The share and the pick both point to iCloud, yet the result is google: the invite
             // comes before either of them.
             f.pendingInvite = true;
             f.pendingShare = true;
             f.selected = iCloud;
         }),
            google, false, std::nullopt },
        { "a pending share", with([](BackupFacts& f) { f.pendingShare = true; }), iCloud, false,
            iCloud },
        { "a linked invitation", with([](BackupFacts& f) { f.linkedInvitation = true; }), google,
            false, google },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const BackupContent content = BackupContent::of(row.facts);
        EXPECT_EQ(content.destination, row.destination);
        EXPECT_EQ(content.picker, row.picker);
        EXPECT_EQ(content.backUpTo, row.backUpTo);
    }
}

TEST(BackupContentTest, TheMiddleIsTheFirstThatAppliesInItsOrder)
{
    // Where the order matters, a row sets two facts that each have a section of their own, and
    // expects the earlier one. The first row leaves google available but not configured, and gets
    // the local notice.
    const struct {
        const char* name;
        BackupFacts facts;
        Connection connection;
    } cases[] = {
        { "no backend", with([](BackupFacts& f) { f.configured = { iCloud }; }),
            Connection::localNotice },
        { "this device only", with([](BackupFacts& f) { f.available.clear(); }),
            Connection::localNotice },
        { "signed out before a pending invite", with([](BackupFacts& f) {
             f.needSignIn = { google };
             f.pendingInvite = true;
         }),
            Connection::signIn },
        { "an invite before a share", with([](BackupFacts& f) {
             f.pendingInvite = true;
             f.pendingShare = true;
         }),
            Connection::waitingForApproval },
        { "a share", with([](BackupFacts& f) { f.pendingShare = true; }),
            Connection::pendingShare },
        { "backed up before a linked invitation", with([](BackupFacts& f) {
             // Both facts hold, and the stored backup wins; the next row drops it and the
             // invitation shows.
             f.stored = google;
             f.linkedInvitation = true;
         }),
            Connection::backedUp },
        { "a linked invitation", with([](BackupFacts& f) { f.linkedInvitation = true; }),
            Connection::invitation },
        { "on this device", both(), Connection::enable },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BackupContent::of(row.facts).connection, row.connection);
    }
}

TEST(BackupContentTest, TitleFormsAndButtonsFollowTheVaultAndTheAccount)
{
    BackupFacts linked = both();
    linked.linkedInvitation = true;
    EXPECT_EQ(BackupContent::of(linked).title, QStringLiteral("Vault Invitation"));
    EXPECT_TRUE(BackupContent::of(linked).signInForInvitation);
    // The link is still set: storing the vault is enough to bring back the usual title and end the
    // sign-in for the invitation.
    linked.stored = google;
    EXPECT_EQ(BackupContent::of(linked).title, QStringLiteral("Backup & Sync"));
    EXPECT_FALSE(BackupContent::of(linked).signInForInvitation);

    BackupFacts facts = both();
    // Joining and restoring are set together, and both forms show: neither shuts out the other.
    facts.joining = true;
    facts.restoring = true;
    facts.supportsInvitations = true;
    BackupContent content = BackupContent::of(facts);
    EXPECT_TRUE(content.acceptForm);
    EXPECT_TRUE(content.restoreForm);
    EXPECT_TRUE(content.copyAccountID);
    EXPECT_TRUE(content.acceptInvitationButton);
    EXPECT_FALSE(content.iCloudLinks);
    EXPECT_FALSE(content.iCloudFooter);
    // Without an account: no account section, and no restore until signed in.
    facts.signedIn = false;
    // Joining and restoring are still set from above, so the restore form goes away because of the
    // missing sign-in.
    facts.needSignIn = { google };
    content = BackupContent::of(facts);
    EXPECT_FALSE(content.accountSection);
    EXPECT_FALSE(content.restoreForm);
    // iCloud picked: its links and footer, no invitation.
    facts = both();
    // The facts start afresh, with invitations supported as before; what removes the accept button
    // is the pick of iCloud.
    facts.selected = iCloud;
    facts.supportsInvitations = true;
    content = BackupContent::of(facts);
    EXPECT_FALSE(content.acceptInvitationButton);
    EXPECT_TRUE(content.iCloudLinks);
    EXPECT_TRUE(content.iCloudFooter);
    // A pending invite closes the accept form; a sync disables the form.
    facts.pendingInvite = true;
    // Joining alone would open the accept form, as it did above; the pending invite set before it
    // keeps the form closed.
    facts.joining = true;
    facts.syncing = true;
    content = BackupContent::of(facts);
    EXPECT_FALSE(content.acceptForm);
    EXPECT_FALSE(content.formEnabled);
}

} // namespace
} // namespace tallykeep
