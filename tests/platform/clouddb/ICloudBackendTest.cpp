// The iCloud client on the real cloud database, on SQLite and on PostgreSQL: the first save makes
// the zone, every later save needs the stored revision, a lost commit is a conflict that changes
// nothing, a change of iCloud user in the middle of an operation is refused, and without an
// account iCloud is unavailable, while a setting that cannot be read says so.
#include <gtest/gtest.h>

#include "CloudDatabaseWorld.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "errors/VaultError.h"
#include "runtime/FailureMessage.h"
#include "vault/VaultCrypto.h"

namespace tallykeep::clouddbtest {
namespace {

using VaultCase = VaultError::Case;

Bytes sealedBox(std::uint8_t fill)
{
    return Bytes(64, fill);
}

class ICloudBackend : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        account = std::make_shared<std::optional<CloudDatabaseSetting>>(world().person("alice"));
        cloud = world().open(account);
        client = std::make_shared<CloudKitVaultAPI>(containerIdentifier, cloud, seed);
        access.uid = "account-a";
        access.providerAccountID = awaitValue(client->providerAccountID());
    }

    std::optional<VaultSnapshot> fetched(const std::string& withToken)
    {
        return awaitValue(client->fetch(withToken, access));
    }

    std::optional<VaultCase> saving(Bytes box, std::uint64_t expected)
    {
        return vaultErrorCase(failureOf(client->save(std::move(box), expected, token, access)));
    }

    Bytes seed = Bytes(32, 0x21);
    std::string token = VaultCrypto(seed, VaultDestination::cloudKit).token();
    std::shared_ptr<std::optional<CloudDatabaseSetting>> account;
    std::shared_ptr<CloudDatabase> cloud;
    std::shared_ptr<CloudKitVaultAPI> client;
    VaultRemoteAccess access;
};

TEST_P(ICloudBackend, TheFirstSaveMakesTheZoneAndEverySaveNeedsTheStoredRevision)
{
    EXPECT_EQ(fetched(token), std::nullopt);
    EXPECT_EQ(awaitValue(client->save(sealedBox(1), 0, token, access)), 1U);
    EXPECT_EQ(fetched(token), (VaultSnapshot { 1, sealedBox(1) }));

    EXPECT_EQ(saving(sealedBox(2), 0), VaultCase::syncConflict);
    EXPECT_EQ(saving(sealedBox(2), 5), VaultCase::syncConflict);
    EXPECT_EQ(awaitValue(client->save(sealedBox(2), 1, token, access)), 2U);
    EXPECT_EQ(fetched(token), (VaultSnapshot { 2, sealedBox(2) }));

    // Another seed is another vault: another zone, where nothing is stored yet.
    const Bytes otherSeed(32, 0x22);
    const std::string otherToken = VaultCrypto(otherSeed, VaultDestination::cloudKit).token();
    const auto otherClient = client->withOwnerSeed(otherSeed);
    EXPECT_EQ(vaultErrorCase(failureOf(otherClient->save(sealedBox(3), 5, otherToken, access))),
        VaultCase::syncConflict);
    EXPECT_EQ(fetched(otherToken), std::nullopt);
}

TEST_P(ICloudBackend, ALostCommitIsAConflictAndChangesNothing)
{
    EXPECT_EQ(awaitValue(client->save(sealedBox(1), 0, token, access)), 1U);
    cloud->faults().loseNextCommits("snapshot", 1);

    EXPECT_EQ(saving(sealedBox(2), 1), VaultCase::syncConflict);
    EXPECT_EQ(fetched(token), (VaultSnapshot { 1, sealedBox(1) }));
    EXPECT_EQ(awaitValue(client->save(sealedBox(2), 1, token, access)), 2U);
}

TEST_P(ICloudBackend, ASwitchOfICloudUserMidOperationIsRefused)
{
    EXPECT_EQ(awaitValue(client->save(sealedBox(1), 0, token, access)), 1U);
    const CloudDatabaseSetting bob = world().person("bob");

    // Signed in as alice for the first check, as bob by the next one: before the zone of a new
    // vault is made, and before a fetch returns.
    const Bytes newSeed(32, 0x23);
    const std::string newToken = VaultCrypto(newSeed, VaultDestination::cloudKit).token();
    cloud->faults().switchUserAfter(1, bob);
    EXPECT_EQ(vaultErrorCase(failureOf(
                  client->withOwnerSeed(newSeed)->save(sealedBox(2), 0, newToken, access))),
        VaultCase::wrongICloudAccount);
    cloud->faults().switchUserAfter(0, world().person("alice"));
    cloud->faults().switchUserAfter(1, bob);
    EXPECT_EQ(
        vaultErrorCase(failureOf(client->fetch(token, access))), VaultCase::wrongICloudAccount);

    *account = world().person("alice");
    const auto alice = std::make_shared<CloudKitVaultAPI>(
        containerIdentifier, std::shared_ptr<CloudDatabase>(world().open(account)), seed);
    EXPECT_EQ(awaitValue(alice->fetch(token, access)), (VaultSnapshot { 1, sealedBox(1) }));
    EXPECT_EQ(awaitValue(alice->fetch(newToken, access)), std::nullopt);
}

TEST_P(ICloudBackend, WithoutAnAccountICloudIsUnavailable)
{
    account->reset();
    EXPECT_EQ(vaultErrorCase(failureOf(client->providerAccountID())), VaultCase::iCloudUnavailable);
    EXPECT_EQ(saving(sealedBox(1), 0), VaultCase::iCloudUnavailable);

    // A setting that cannot be read is not "no account": its own error says what to fix.
    const auto unreadable = std::make_shared<CloudDatabase>(
        []() -> std::optional<CloudDatabaseSetting> { throw CloudDatabaseSettingError(); },
        world().folder());
    CloudKitVaultAPI damaged(containerIdentifier, unreadable, seed);
    const std::exception_ptr failure = failureOf(damaged.providerAccountID());
    EXPECT_EQ(vaultErrorCase(failure), std::nullopt);
    EXPECT_EQ(failureMessage(failure), QString::fromUtf8(CloudDatabaseSettingError().what()));
    EXPECT_EQ(failureMessage(failureOf(damaged.save(sealedBox(1), 0, token, access))),
        failureMessage(failure));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ICloudBackend, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
