// Tests of the network watch: the first report only records, a return after an outage wakes each
// idle vault once, and a vault busy syncing catches up when its operation ends.
#include <QTest>

#include "LibraryHarness.h"
#include "TaskRunner.h"

namespace tallykeep {
namespace {

using namespace std::chrono_literals;

using VaultFixtures::validVault;
using VaultFixtures::vaultWithCodes;

class NetworkWatchTest : public LibraryFixture {
protected:
    // Built signed out, so that loading schedules nothing, then signed in: every sync task seen
    // afterwards was asked for by the watch.
    std::unique_ptr<VaultLibrary> makeQuietLibrary()
    {
        account.signOut();
        auto library = makeLibrary();
        account.signIn("uid");
        library->watchNetwork();
        return library;
    }

    // Dereferences the latest monitor, which is null once the library that started it is gone, so
    // call it only while a watching library is alive.
    FakeNetworkMonitor& monitor() { return *monitors.last(); }
};

TEST_F(NetworkWatchTest, WatchingTwiceStartsOneMonitorThatEndsWithTheLibrary)
{
    addVault("Personal");
    auto library = makeLibrary();
    library->watchNetwork();
    library->watchNetwork();
    EXPECT_EQ(monitors.created(), 1);
    EXPECT_EQ(monitor().starts(), 1);

    library.reset();
    EXPECT_EQ(monitors.last(), nullptr);
}

TEST_F(NetworkWatchTest, NetworkReturnWakesEachIdleVaultOnce)
{
    const Uuid first = addVault("First", validVault("googleCloud"));
    const Uuid second = addVault("Second", validVault("googleCloud"));
    const Uuid onDevice = addVault("Local", vaultWithCodes(1));
    const auto library = makeQuietLibrary();
    // Looks the task up anew at each call, so every check sees the vault's current task and not an
    // earlier one.
    const auto taskOf = [&](const Uuid& id) { return modelOf(*library, id)->syncTask(); };

    monitor().report(true);
    EXPECT_FALSE(taskOf(first)) << "the first report only records";
    monitor().report(false);
    EXPECT_FALSE(taskOf(first));

    monitor().report(true);
    ASSERT_TRUE(taskOf(first));
    ASSERT_TRUE(taskOf(second));
    EXPECT_FALSE(taskOf(onDevice)) << "a vault on this device has nothing to catch up with";
    // Copies of the handles outlive any change of the vault's own task. A repeated report that
    // cancelled the pending sync to schedule another would show on them.
    const TaskHandle firstTask = *taskOf(first);
    const TaskHandle secondTask = *taskOf(second);

    monitor().report(true);
    EXPECT_FALSE(firstTask.isCancelled()) << "a second report of the same state is no news";
    EXPECT_FALSE(secondTask.isCancelled());
}

TEST_F(NetworkWatchTest, VaultSyncingWhenTheNetworkReturnsSyncsOnceMoreAfterwards)
{
    const Uuid id = addVault("Backup", validVault("googleCloud"));
    const auto library = makeQuietLibrary();
    AuthenticatorVault* vault = modelOf(*library, id);
    // As the first report this only records that the network is down. It makes the later report of
    // true a change of state, which is what wakes vaults.
    monitor().report(false);
    // Holds the sync inside its fetch, so the vault is still busy when the network returns.
    remote->fetchGate.close();
    QCoro::Task<void> running = vault->sync();
    ASSERT_TRUE(vault->isSyncing());

    monitor().report(true);
    EXPECT_TRUE(vault->syncAfterReconnect());
    EXPECT_FALSE(vault->syncTask()) << "no second sync while the first runs";

    remote->fetchGate.open();
    EXPECT_FALSE(TaskRunner::finish(std::move(running)));
    EXPECT_FALSE(vault->syncAfterReconnect());
    // Only the held sync has fetched so far. The follow-up waits for syncDelay: the count goes
    // from 1 to 2 when the clock passes it, and another second leaves it at 2 because the flag was
    // already cleared.
    EXPECT_EQ(remote->fetches().size(), 1u);
    clock.advance(AuthenticatorVault::syncDelay);
    EXPECT_EQ(remote->fetches().size(), 2u);
    clock.advance(1s);
    EXPECT_EQ(remote->fetches().size(), 2u) << "exactly one more sync";
}

} // namespace
} // namespace tallykeep
