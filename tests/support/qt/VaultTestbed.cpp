// VaultTestbed: the vault file as the application's stores name it.
#include "VaultTestbed.h"

#include <gtest/gtest.h>

#include "storage/VaultCatalogStore.h"

namespace tallykeep {

// Builds vault models over one local file and one fake remote, and plays the other device. A test
// usually writes a vault from backedUp, plants a snapshot with putRemote, syncs a model from open,
// then reads the upload through remoteDocument. This works because both sides derive their keys
// from seed.
VaultTestbed::VaultTestbed() = default;

LocalVaultStore VaultTestbed::store()
{
    return VaultCatalogStore::standard(keychain.keychain, folder.path()).vault(id);
}

std::unique_ptr<AuthenticatorVault> VaultTestbed::open(
    VaultRemotes remotes, std::shared_ptr<ManagedVaultRemote> managed, bool keepScheduledSync)
{
    auto vault = std::make_unique<AuthenticatorVault>(VaultSummary { id, "Test" }, store(),
        std::move(remotes), CloudKitShareClients {}, identity, std::move(managed), clock);
    if (!keepScheduledSync) {
        vault->cancelPendingSync();
    }
    return vault;
}

std::unique_ptr<AuthenticatorVault> VaultTestbed::open()
{
    return open({ { VaultDestination::googleCloud, remote } });
}

Bytes VaultTestbed::seed()
{
    return Bytes(32, 0x5a);
}

LocalVault VaultTestbed::backedUp(std::size_t codes)
{
    LocalVault vault = VaultFixtures::vaultWithCodes(codes);
    vault.storedDestination = VaultDestination::googleCloud;
    vault.recoverySeed = seed();
    return vault;
}

VaultCrypto VaultTestbed::crypto(VaultDestination destination)
{
    return VaultCrypto(seed(), destination);
}

void VaultTestbed::putRemote(const VaultDocument& document, std::uint64_t revision)
{
    // Replaces any earlier snapshot. The revision is stored and also sealed in, since
    // remoteDocument passes the stored one back to open the ciphertext.
    remote->snapshot = VaultSnapshot { revision, crypto().seal(document, revision) };
}

VaultDocument VaultTestbed::remoteDocument() const
{
    if (!remote->snapshot) {
        // Records the failure without stopping the test, because gtest's fatal assertions need a
        // void function; the caller carries on with an empty document.
        ADD_FAILURE() << "the remote holds no snapshot";
        return {};
    }
    return crypto().open(remote->snapshot->ciphertext, remote->snapshot->revision);
}

} // namespace tallykeep
