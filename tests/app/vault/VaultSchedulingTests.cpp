// The debounced sync task on the test's clock: bursts become one run 250 ms after the last
// request, requests that cannot lead anywhere start nothing, and a cancelled or orphaned run does
// nothing.
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

#include "FakeManagedVaultRemote.h"
#include "TaskRunner.h"
#include "VaultTestbed.h"

using namespace std::chrono_literals;

namespace tallykeep {
namespace {

// Patience for work that waits on the event loop, not on the clock.
constexpr int settleMilliseconds = 5000;

TEST(VaultScheduling, ThreeRequestsWithin100MillisecondsRunOneSync250MillisecondsAfterTheLast)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();

    // Requests fall at 0, 50 and 100 ms, each restarting the 250 ms wait, so the run is due at 350
    // ms.
    vault->scheduleSync();
    bed.clock.advance(50ms);
    vault->scheduleSync();
    bed.clock.advance(50ms);
    vault->scheduleSync();
    const auto last = bed.clock.now();

    // Stops at 349 ms, where nothing may have been fetched; the next millisecond reaches 350.
    bed.clock.advance(AuthenticatorVault::syncDelay - 1ms);
    EXPECT_TRUE(bed.remote->fetches().empty());
    bed.clock.advance(1ms);
    ASSERT_TRUE(vault->syncTask()->isFinished());
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
    // Time enough for the two replaced requests to run, had they not been dropped.
    bed.clock.advance(1s);
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
    // The sync is dated by the same clock.
    ASSERT_TRUE(vault->lastSync());
    // The fake fetch takes no time on this clock, so the sync is dated exactly at the last request
    // plus the delay. Both sides are in whole milliseconds.
    EXPECT_EQ(vault->lastSync()->toMSecsSinceEpoch(),
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (last + AuthenticatorVault::syncDelay).time_since_epoch())
            .count());
}

TEST(VaultScheduling, RequestsThatCannotSyncNowStartNothing)
{
    struct Case {
        const char* name;
        LocalVault stored;
        bool signedIn;
    };
    const Case cases[] = {
        { "on this device only", VaultFixtures::validVault("onDevice"), true },
        { "backed up while signed out", VaultTestbed::backedUp(), false },
        { "waiting for an invitation while signed out", VaultFixtures::validVault("pendingInvite"),
            false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        VaultTestbed bed;
        bed.write(row.stored);
        // Signed out before the vault is opened, so that opening cannot start a task either.
        if (!row.signedIn) {
            bed.identity.signOut();
        }
        auto vault = bed.open({ { VaultDestination::googleCloud, bed.remote } },
            std::make_shared<FakeManagedVaultAccessRemote>(), true);
        vault->scheduleSync();
        EXPECT_FALSE(vault->syncTask());
    }
    {
        SCOPED_TRACE("not loaded");
        VaultTestbed bed;
        // No file was written, so the vault is not ready and has nothing to sync.
        auto vault = bed.open({ { VaultDestination::googleCloud, bed.remote } }, nullptr, true);
        vault->scheduleSync();
        EXPECT_FALSE(vault->syncTask());
    }
}

TEST(VaultScheduling, AVaultWaitingForAnInvitationNeverSyncsItsDocument)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::validVault("pendingInvite"));
    auto vault = bed.open({ { VaultDestination::googleCloud, bed.remote } },
        std::make_shared<FakeManagedVaultAccessRemote>(), true);
    ASSERT_TRUE(vault->syncTask());
    bed.clock.advance(AuthenticatorVault::syncDelay);
    // The task does run to its end; what it must not do is fetch the document of a vault that is
    // still waiting.
    ASSERT_TRUE(vault->syncTask()->isFinished());
    EXPECT_TRUE(bed.remote->fetches().empty());
}

TEST(VaultScheduling, SignOutCancelsThePendingRunAndClearsTheError)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();
    bed.remote->fetchError = VaultError(VaultError::Case::syncUnavailable);
    // The failed fetch is not a failure of the task: sync ends normally and the error is kept in
    // the vault. This is also the one fetch counted at the end.
    ASSERT_EQ(TaskRunner::finish(vault->sync()), nullptr);
    ASSERT_TRUE(vault->syncError());

    vault->scheduleSync();
    bed.identity.signOut();
    vault->cancelPendingSync();
    // The cancelled sleep ends from the event loop, without the clock moving.
    QCoreApplication::processEvents();
    ASSERT_TRUE(vault->syncTask()->isFinished());
    bed.clock.advance(1s);
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
    EXPECT_FALSE(vault->syncError());
}

TEST(VaultScheduling, CancellingThePendingTaskDuringItsSleepRunsNothingAndKeepsTheError)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();
    bed.remote->fetchError = VaultError(VaultError::Case::syncUnavailable);
    ASSERT_EQ(TaskRunner::finish(vault->sync()), nullptr);
    const std::optional<QString> error = vault->syncError();
    ASSERT_TRUE(error);

    vault->scheduleSync();
    TaskHandle pending = *vault->syncTask();
    // Cancels the handle itself, without a sign-out, so the error of the earlier sync must stay.
    pending.cancel();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pending.isFinished());
    bed.clock.advance(1s);
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
    EXPECT_EQ(vault->syncError(), error);
}

TEST(VaultScheduling, CancellingTheTaskDuringItsFetchStopsTheSyncSilently)
{
    VaultTestbed bed;
    // Gives the fetch a document to return, so the unchanged file at the end is due to the
    // cancellation.
    bed.putRemote(VaultFixtures::vaultWithCodes(1).document, 2);
    const LocalVault stored = VaultTestbed::backedUp();
    bed.write(stored);
    bed.remote->fetchGate.close();
    auto vault = bed.open({ { VaultDestination::googleCloud, bed.remote } }, nullptr, true);
    // Opening asked for this sync, so the delay alone starts it; the closed gate then holds it
    // inside the fetch.
    bed.clock.advance(AuthenticatorVault::syncDelay);
    ASSERT_EQ(bed.remote->fetchGate.waiting(), 1);

    vault->cancelPendingSync();
    // Opened after the cancellation, so the answer arrives at a run that must already stop: no
    // save, no date, no error.
    bed.remote->fetchGate.open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return vault->syncTask()->isFinished(); }, settleMilliseconds));
    EXPECT_FALSE(vault->isSyncing());
    EXPECT_FALSE(vault->syncError());
    EXPECT_FALSE(vault->lastSync());
    EXPECT_TRUE(bed.remote->saves().empty());
    EXPECT_EQ(bed.saved(), stored);
}

TEST(VaultScheduling, AModelDestroyedDuringTheSleepNeitherCrashesNorRuns)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open({ { VaultDestination::googleCloud, bed.remote } }, nullptr, true);
    ASSERT_TRUE(vault->syncTask());
    // A copy of the handle outlives the model, and is the only way left to see how the task ended.
    const TaskHandle pending = *vault->syncTask();

    vault.reset();
    // The delay passes with the model gone; the task must finish without a fetch.
    bed.clock.advance(AuthenticatorVault::syncDelay);
    ASSERT_TRUE(pending.isFinished());
    EXPECT_TRUE(bed.remote->fetches().empty());
}

TEST(VaultScheduling, AModelDestroyedDuringItsFetchEndsTheSyncWithoutTouchingIt)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    bed.remote->fetchGate.close();
    auto vault = bed.open();
    auto sync = vault->sync();
    // The sync runs up to its fetch before the call returns, so the model is destroyed with the
    // sync waiting at the gate.
    ASSERT_EQ(bed.remote->fetchGate.waiting(), 1);

    vault.reset();
    bed.remote->fetchGate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(sync)), nullptr);
    EXPECT_TRUE(bed.remote->saves().empty());
}

} // namespace
} // namespace tallykeep
