// VaultTestbed: one vault model over the real vault store in a temporary folder with a fake
// keychain, a fake account, a fake clock and a fake snapshot backend as its "googleCloud"
// destination. Vaults backed up here use one fixed seed, so a test can seal what "another
// device" saved.
#pragma once

#include <memory>

#include "FakeClock.h"
#include "FakeIdentity.h"
#include "FakeVaultRemote.h"
#include "VaultFixtures.h"
#include "storage/LocalVaultStore.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

class VaultTestbed {
public:
    VaultTestbed();

    // The store of the vault's file; every call reads the same file.
    LocalVaultStore store();
    void write(const LocalVault& vault) { store().save(vault); }
    LocalVault saved() { return store().load(); }

    // A model of the vault with the given remotes; the sync its load schedules is cancelled so
    // that a test drives syncs itself.
    std::unique_ptr<AuthenticatorVault> open(VaultRemotes remotes,
        std::shared_ptr<ManagedVaultRemote> managedRemote = nullptr,
        bool keepScheduledSync = false);
    // With remote as "googleCloud".
    std::unique_ptr<AuthenticatorVault> open();

    static Bytes seed();
    // A vault backed up to the hosted service with the fixed seed, that many codes, never synced
    // and pinned to no account.
    static LocalVault backedUp(std::size_t codes = 1);
    static VaultCrypto crypto(VaultDestination destination = VaultDestination::googleCloud);

    // Another device's snapshot of that document at that revision, sealed with the fixed seed.
    void putRemote(const VaultDocument& document, std::uint64_t revision);
    VaultDocument remoteDocument() const;

    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keychain;
    FakeIdentity identity;
    // Scheduled syncs wait for the test to move it.
    FakeClock clock;
    std::shared_ptr<FakeVaultRemote> remote = std::make_shared<FakeVaultRemote>();
    Uuid id = Uuid::random();
};

} // namespace tallykeep
