// The iCloud destination end to end, on SQLite (one file shared by two data folders) and on
// PostgreSQL over TCP: one computer enables the backup, a second with its own data folder and
// keychain restores it from the recovery key, both edit, both sync, and no code is lost.
#include <gtest/gtest.h>

#include "CloudDatabaseWorld.h"
#include "VaultTestbed.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "otp/OTPAuthURI.h"

namespace tallykeep::clouddbtest {
namespace {

std::vector<std::string> linksOf(const AuthenticatorVault& vault)
{
    std::vector<std::string> links;
    for (const CodeEntry& entry : vault.local().document.entries) {
        links.push_back(entry.uri ? std::string(*entry.uri) : std::string("(removed)"));
    }
    return links;
}

using ICloudEndToEnd = DriverTest;

TEST_P(ICloudEndToEnd, TwoComputersOnOneICloudAccountKeepEveryCode)
{
    const auto clientOf = [this] {
        return std::make_shared<CloudKitVaultAPI>(
            containerIdentifier, std::shared_ptr<CloudDatabase>(world().open("alice")));
    };
    VaultTestbed firstComputer;
    VaultTestbed secondComputer;
    firstComputer.write(VaultFixtures::vaultWithCodes(2));
    secondComputer.write(LocalVault {});
    auto first = firstComputer.open({ { VaultDestination::cloudKit, clientOf() } });
    auto second = secondComputer.open({ { VaultDestination::cloudKit, clientOf() } });

    ASSERT_EQ(TaskRunner::finish(first->enableBackup(VaultDestination::cloudKit)), nullptr);
    ASSERT_EQ(first->local().lastRevision, 1U);
    ASSERT_TRUE(first->recoveryKey().has_value());
    const Bytes seed = VaultCrypto::parseRecoveryKey(*first->recoveryKey());
    ASSERT_EQ(TaskRunner::finish(second->restore(seed, VaultDestination::cloudKit)), nullptr);
    second->cancelPendingSync();
    EXPECT_EQ(linksOf(*second), linksOf(*first));
    EXPECT_EQ(second->local().providerAccountID, first->local().providerAccountID);

    first->add(
        { OTPAuthURI::parse("otpauth://totp/First:me@example.com?secret=JBSWY3DPEHPK3PXP") });
    second->add(
        { OTPAuthURI::parse("otpauth://totp/Second:me@example.com?secret=JBSWY3DPEHPK3PXQ") });
    first->cancelPendingSync();
    second->cancelPendingSync();
    for (AuthenticatorVault* vault : { first.get(), second.get(), first.get() }) {
        ASSERT_EQ(TaskRunner::finish(vault->sync()), nullptr);
        EXPECT_EQ(vault->syncError(), std::nullopt);
    }

    EXPECT_EQ(first->codes().size(), 4U);
    EXPECT_EQ(linksOf(*second), linksOf(*first));
    EXPECT_EQ(first->local().lastRevision, 3U);
    EXPECT_EQ(second->local().lastRevision, 3U);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ICloudEndToEnd, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
