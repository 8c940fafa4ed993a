// Sync and reconcile against a fake snapshot backend: uploads, merges after conflicts, changes
// made while a save is in flight, revisions, account pinning, silent stops and the end step.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

#include "FakeManagedVaultRemote.h"
#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "VaultTestbed.h"

namespace tallykeep {
namespace {

using VaultFixtures::codeEntry;

// Runs the vault's sync against a fake snapshot remote and checks three places afterwards: the
// vault in memory, the stored copy and the remote snapshot. A sync fetches, merges, saves under
// the next revision, and starts again from the fetch when another device got there first. Tests
// steer it through hooks and gates on the fake, which must be set before sync() is called because
// the task runs up to the first closed gate at once. Failures are reported through syncError,
// while the task itself finishes without an exception.
VaultDocument documentWith(std::vector<CodeEntry> entries)
{
    VaultDocument document;
    document.entries = std::move(entries);
    return document.validated();
}

// Ends the sync that the end of an operation asked for, so that no task outlives the test.
void drainPendingSync(AuthenticatorVault& vault)
{
    // Cancelling only requests the stop. The event loop has to turn once before the task can be
    // seen as finished.
    vault.cancelPendingSync();
    QCoreApplication::processEvents();
    EXPECT_TRUE(vault.syncTask()->isFinished());
}

// Members are destroyed in reverse order, so the vault goes before the testbed whose fakes it was
// opened with. Keep the testbed declared first. The reference from openBackedUp is valid until the
// next call replaces the vault or the test ends.
class VaultSync : public ::testing::Test {
protected:
    // A backed-up vault of one code, opened.
    AuthenticatorVault& openBackedUp(LocalVault stored = VaultTestbed::backedUp())
    {
        bed.write(stored);
        m_vault = bed.open();
        return *m_vault;
    }

    VaultTestbed bed;

private:
    std::unique_ptr<AuthenticatorVault> m_vault;
};

TEST_F(VaultSync, FirstUploadSealsRevisionOneOnAnEmptyRemoteAndPinsTheAccount)
{
    AuthenticatorVault& vault = openBackedUp();
    EXPECT_EQ(TaskRunner::finish(vault.sync()), nullptr);

    ASSERT_EQ(bed.remote->saves().size(), 1U);
    // The vault starts at revision 0 and the remote is empty, so the first upload gets number 1.
    EXPECT_EQ(bed.remote->snapshot->revision, 1U);
    EXPECT_EQ(bed.remoteDocument(), vault.local().document);
    EXPECT_EQ(bed.remote->fetches().front().token, VaultTestbed::crypto().token());
    EXPECT_EQ(bed.remote->fetches().front().access.idToken, "id-token-account-a");
    EXPECT_EQ(vault.local().lastRevision, 1U);
    EXPECT_EQ(vault.local().cloudUID, "account-a");
    // The new revision and the pinned account must reach the stored copy as well, or they would be
    // gone after the next open.
    EXPECT_EQ(bed.saved(), vault.local());
    EXPECT_TRUE(vault.lastSync());
    EXPECT_FALSE(vault.syncError());
    EXPECT_FALSE(vault.isSyncing());
}

TEST_F(VaultSync, AConflictRefetchesMergesAndSavesOnTopOfTheOtherDevice)
{
    const CodeEntry theirs = codeEntry(7);
    const CodeEntry later = codeEntry(8);
    bed.putRemote(documentWith({ theirs }), 1);
    AuthenticatorVault& vault = openBackedUp();
    bool raced = false;
    // The flag lets the other device interfere once. The first attempt has merged with revision 1
    // and tries to save revision 2, but the hook has just put its own revision 2 there. The second
    // attempt fetches that, merges again and saves revision 3. Without the flag each save would
    // conflict.
    bed.remote->beforeSave = [&] {
        if (!raced) {
            raced = true;
            bed.putRemote(documentWith({ theirs, later }), 2);
        }
    };

    EXPECT_EQ(TaskRunner::finish(vault.sync()), nullptr);
    EXPECT_FALSE(vault.syncError());
    EXPECT_EQ(bed.remote->fetches().size(), 2U);
    EXPECT_EQ(bed.remote->snapshot->revision, 3U);
    EXPECT_EQ(vault.local().lastRevision, 3U);
    // The vault's own code, the one fetched first and the one that arrived during the race: the
    // merge loses none of them.
    EXPECT_EQ(vault.codes().size(), 3U);
    EXPECT_EQ(bed.remoteDocument(), vault.local().document);
}

TEST_F(VaultSync, FourConflictsInARowGiveSyncConflict)
{
    AuthenticatorVault& vault = openBackedUp();
    std::uint64_t otherRevision = 0;
    // Puts a new snapshot in place before each save, numbered 1, 2, 3, 4, so the revision the
    // vault is about to write is taken every time. After the fourth attempt the sync gives up.
    bed.remote->beforeSave = [&] { bed.putRemote(documentWith({}), ++otherRevision); };

    EXPECT_EQ(TaskRunner::finish(vault.sync()), nullptr);
    EXPECT_EQ(vault.syncError(), messageOf(VaultError::Case::syncConflict));
    EXPECT_EQ(bed.remote->fetches().size(), 4U);
    // The revisions seen in failed attempts are not kept; the vault still counts as never synced.
    EXPECT_EQ(vault.local().lastRevision, 0U);
    EXPECT_FALSE(vault.lastSync());
    EXPECT_FALSE(vault.isSyncing());
}

TEST_F(VaultSync, ACodeAddedWhileTheSaveIsInFlightIsUploadedByTheNextAttempt)
{
    AuthenticatorVault& vault = openBackedUp();
    bed.remote->saveGate.close();
    auto sync = vault.sync();
    // The save is now held with the document as it was before the add, which makes the timing of
    // the change certain.
    ASSERT_EQ(bed.remote->saveGate.waiting(), 1);

    vault.add({ OTPAuthURI::parse("otpauth://totp/Added:me?secret=JBFHX9CSUMMI2IFV") });
    bed.remote->saveGate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(sync)), nullptr);

    // The first save writes revision 1 without the new code. The sync then finds that the local
    // document has moved on and saves again as revision 2, within the same task.
    EXPECT_EQ(bed.remote->saves().size(), 2U);
    EXPECT_EQ(vault.codes().size(), 2U);
    EXPECT_EQ(bed.remoteDocument(), vault.local().document);
    EXPECT_EQ(vault.local().lastRevision, 2U);
    EXPECT_EQ(bed.saved(), vault.local());
}

TEST_F(VaultSync, EqualDocumentsUploadNothingButPersistTheRemoteRevision)
{
    const LocalVault stored = VaultTestbed::backedUp(2);
    bed.putRemote(stored.document, 5);
    AuthenticatorVault& vault = openBackedUp(stored);

    EXPECT_EQ(TaskRunner::finish(vault.sync()), nullptr);
    EXPECT_TRUE(bed.remote->saves().empty());
    // The revision is stored even though nothing was uploaded, because it is the mark by which a
    // later, older snapshot is recognised.
    EXPECT_EQ(bed.saved().lastRevision, 5U);
    EXPECT_EQ(bed.saved().cloudUID, "account-a");
    EXPECT_TRUE(vault.lastSync());
}

// The arrange function runs before the vault is written and opened, so it may change the stored
// vault as well as the fakes. The fetches flag tells whether the failure is found before or after
// the remote is asked.
struct FailureCase {
    const char* name;
    std::function<void(VaultTestbed&, LocalVault&)> arrange;
    VaultError::Case expected;
    bool fetches;
};

TEST_F(VaultSync, FailuresShowTheirMessageAndChangeNeitherTheVaultNorTheRemote)
{
    // The largest revision is 2^63 - 1. A remote at that number with a differing document would
    // need a save under the next one, which is out of range.
    constexpr auto maximumRevision
        = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    using enum VaultError::Case;
    // An empty remote is normal for a vault at revision 0 but counts as an older backup once
    // lastRevision is 3. Account mismatches and a missing sign-in are found before any fetch.
    const FailureCase cases[] = {
        { "no snapshot while the vault has synced",
            [](auto&, auto& vault) { vault.lastRevision = 3; }, olderBackup, true },
        { "an older remote revision",
            [](auto& bed, auto& vault) {
                vault.lastRevision = 3;
                bed.putRemote(vault.document, 2);
            },
            olderBackup, true },
        { "a snapshot that does not open",
            [](auto& bed, auto&) {
                bed.remote->snapshot = VaultSnapshot { 1, Bytes(64, 1) };
            },
            invalidVault, true },
        { "the last revision there is",
            [](auto& bed, auto&) {
                bed.putRemote(documentWith({ codeEntry(9) }), maximumRevision);
            },
            invalidVault, true },
        { "pinned to another account", [](auto&, auto& vault) { vault.cloudUID = "account-b"; },
            wrongAccount, false },
        { "pinned to another iCloud user",
            [](auto& bed, auto&) { bed.remote->setProviderAccount("_someone"); },
            wrongICloudAccount, false },
        { "signed out", [](auto& bed, auto&) { bed.identity.signOut(); }, signInRequired, false },
        { "an unreachable service",
            [](auto& bed, auto&) { bed.remote->fetchError = VaultError(syncUnavailable); },
            syncUnavailable, true },
        { "a managed vault without the managed client",
            [](auto&, auto& vault) { vault = VaultFixtures::validVault("managedEditor"); },
            syncUnavailable, false },
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Hides the fixture's testbed, so that each row starts with fresh fakes and storage.
        VaultTestbed bed;
        LocalVault stored = VaultTestbed::backedUp();
        row.arrange(bed, stored);
        bed.write(stored);
        // Taken after the arrangement and before the sync, since several rows put a snapshot there
        // themselves.
        const std::optional<VaultSnapshot> remoteBefore = bed.remote->snapshot;
        auto vault = bed.open();

        EXPECT_EQ(TaskRunner::finish(vault->sync()), nullptr);
        EXPECT_EQ(vault->syncError(), messageOf(row.expected));
        EXPECT_EQ(bed.remote->fetches().empty(), !row.fetches);
        EXPECT_TRUE(bed.remote->saves().empty());
        EXPECT_EQ(bed.remote->snapshot, remoteBefore);
        EXPECT_EQ(bed.saved(), stored);
        EXPECT_FALSE(vault->lastSync());
        EXPECT_FALSE(vault->isSyncing());
    }
}

TEST_F(VaultSync, SignOutDuringTheFetchStopsSilentlyAndKeepsNothingOfTheReply)
{
    bed.putRemote(documentWith({ codeEntry(5) }), 4);
    const LocalVault stored = VaultTestbed::backedUp();
    AuthenticatorVault& vault = openBackedUp(stored);
    bed.remote->fetchGate.close();
    // Watches from before the sync starts, so an error that was set and cleared again would also
    // be counted.
    QSignalSpy errors(&vault, &AuthenticatorVault::syncErrorChanged);
    auto sync = vault.sync();
    ASSERT_TRUE(vault.isSyncing());

    bed.identity.signOut();
    bed.remote->fetchGate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(sync)), nullptr);
    EXPECT_FALSE(vault.isSyncing());
    EXPECT_FALSE(vault.syncError());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(vault.lastSync());
    // Neither revision 4 nor the account was stored, although the reply arrived after the
    // sign-out.
    EXPECT_EQ(bed.saved(), stored);
}

TEST_F(VaultSync, ARequestWhileSyncingIsDroppedAndTheNetworkComingBackAsksOnceMore)
{
    AuthenticatorVault& vault = openBackedUp();
    bed.remote->fetchGate.close();
    auto sync = vault.sync();
    vault.scheduleSync();
    // The request leaves a cancelled task behind, which is how a dropped request can be told from
    // a pending one.
    EXPECT_TRUE(vault.syncTask()->isCancelled()) << "a request got through while syncing";

    // The running sync reads this flag in its end step, clears it and asks for one new sync. That
    // is why a live task exists afterwards and has to be drained.
    vault.setSyncAfterReconnect(true);
    bed.remote->fetchGate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(sync)), nullptr);
    EXPECT_FALSE(vault.isSyncing());
    EXPECT_FALSE(vault.syncAfterReconnect());
    ASSERT_TRUE(vault.syncTask());
    EXPECT_FALSE(vault.syncTask()->isCancelled());
    drainPendingSync(vault);
}

TEST_F(VaultSync, DoesNothingUnlessLoadedIdleAndConfiguredForABackup)
{
    const auto noSync = [this](AuthenticatorVault& vault) {
        // The flag serves as a probe: the end step of a sync would clear it, so finding it still
        // set proves that the call returned before doing any work.
        vault.setSyncAfterReconnect(true);
        EXPECT_EQ(TaskRunner::finish(vault.sync()), nullptr);
        EXPECT_TRUE(vault.syncAfterReconnect()) << "the end step ran";
        EXPECT_FALSE(vault.lastSync());
        EXPECT_FALSE(vault.syncError());
    };
    {
        // This block has to come first, while the testbed has no stored vault.
        SCOPED_TRACE("not loaded");
        noSync(*bed.open());
    }
    {
        SCOPED_TRACE("on this device only");
        bed.write(VaultFixtures::validVault("onDevice"));
        noSync(*bed.open());
    }
    {
        SCOPED_TRACE("no client for its destination");
        bed.write(VaultTestbed::backedUp());
        noSync(*bed.open({}));
    }
    {
        SCOPED_TRACE("already syncing");
        // Opens the backed-up vault written by the block before. The flag that noSync sets on it
        // is picked up when the running sync ends, so a new sync is pending and must be drained.
        auto vault = bed.open();
        bed.remote->fetchGate.close();
        auto running = vault->sync();
        noSync(*vault);
        bed.remote->fetchGate.open();
        EXPECT_EQ(TaskRunner::finish(std::move(running)), nullptr);
        drainPendingSync(*vault);
    }
    // The one fetch belongs to the sync held at the gate; the refused calls added none.
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
}

} // namespace
} // namespace tallykeep
