// The managed branch of a sync against a service that answers what each case needs: revisions
// and epochs older than this computer's, a rotated key without this computer's envelope, and a
// revision with no next one. Each ends in its error with the vault file untouched and nothing
// written.
#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "VaultTestbed.h"
#include "crypto/VaultCipher.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultCrypto.h"
#include "managed/ManagedVaultRemote.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Answers every fetch with one revision and counts the writes it refuses.
class OneRevisionRemote : public ManagedVaultRemote {
public:
    ManagedVaultRevision revision;
    int writes = 0;

    QCoro::Task<void> create(ManagedVaultCreate, ManagedVaultRequest) override
    {
        throw VaultError(Case::syncConflict);
        co_return;
    }
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest) override
    {
        co_return ManagedVaultRevision(revision);
    }
    QCoro::Task<void> write(Bytes, ManagedVaultRevision, ManagedVaultRequest) override
    {
        ++writes;
        throw VaultError(Case::syncUnavailable);
        co_return;
    }
    QCoro::Task<ManagedVaultRevision> recover(std::string, ManagedVaultRequest) override
    {
        throw VaultError(Case::backupNotFound);
        co_return ManagedVaultRevision {};
    }
};

TEST(VaultManagedSync, AServiceBehindThisComputerOrWithoutItsKeyChangesNothing)
{
    const std::string vaultID = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    const Bytes key = VaultCipher::randomBytes(32);
    const Bytes oldKey = VaultCipher::randomBytes(32);
    LocalVault vault = VaultFixtures::vaultWithCodes(2);
    vault.storedDestination = VaultDestination::googleCloud;
    vault.recoverySeed = VaultCipher::randomBytes(32);
    vault.cloudUID = "account-a";
    vault.lastRevision = 5;
    vault.managedCloud = ManagedCloudBinding { vaultID, key, 2, ManagedVaultRole::owner, {} };
    // The service's document lacks one of the codes, so a sync that got that far would write.
    VaultDocument fewer = VaultFixtures::vaultWithCodes(1).document;
    const auto sealed = [&](const Bytes& with, std::uint64_t epoch, std::uint64_t revision) {
        return ManagedVaultCrypto { vaultID, with, epoch }.seal(fewer, revision);
    };
    const struct {
        const char* name;
        std::uint64_t epoch;
        std::uint64_t revision;
        Bytes ciphertext;
        Case error;
    } cases[] = {
        { "older revision", 2, 4, sealed(key, 2, 4), Case::olderBackup },
        { "older epoch, newer revision", 1, 9, sealed(oldKey, 1, 9), Case::olderBackup },
        { "newer epoch without an envelope", 3, 9, sealed(key, 3, 9), Case::invalidVault },
        { "no revision after this one", 2, ManagedVaultRevision::maximumRevision,
            sealed(key, 2, ManagedVaultRevision::maximumRevision), Case::invalidVault },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        VaultTestbed bed;
        bed.write(vault);
        auto remote = std::make_shared<OneRevisionRemote>();
        remote->revision = { each.epoch, each.revision, each.ciphertext, ManagedVaultRole::owner,
            std::nullopt, std::nullopt };
        auto model = bed.open({}, remote);
        EXPECT_FALSE(TaskRunner::finish(model->sync()));
        EXPECT_EQ(model->syncError(), messageOf(each.error));
        EXPECT_EQ(remote->writes, 0);
        EXPECT_EQ(bed.saved(), vault);
        EXPECT_FALSE(model->isSyncing());
    }
}

} // namespace
} // namespace tallykeep
