// LibraryHarness: the catalog written the way the library writes it, and read back through a
// keychain of its own.
#include "LibraryHarness.h"

#include <fstream>
#include <iterator>

#include "managed/ManagedVaultRemote.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

// Lays out a vault folder, builds the real library on it, and reaches around the library to read
// or change its files and its fake backend. The store is built from the harness's own keychain and
// folder, which are declared before it and so already exist. A test adds its vaults, then calls
// makeLibrary; catalogOnDisk can read the file at any point, and damageCatalog returns the bytes
// that restoreCatalog later needs.
LibraryHarness::LibraryHarness()
    : store(VaultCatalogStore::standard(keychain.keychain, folder.path()))
{
    account.signIn("uid");
}

Uuid LibraryHarness::addVault(const std::string& name, std::optional<LocalVault> contents)
{
    return layout.add(name, contents);
}

VaultCatalog LibraryHarness::catalogOnDisk() const
{
    // Through a keychain of its own, so that a test may leave the library's keychain failing.
    VaultFixtures::FakeKeychain reader;
    const std::string keyAccount = store.index().keyAccount();
    // Only the catalog's own key is copied over; with no such key the read goes ahead on an empty
    // keychain.
    if (const std::optional<Bytes> key = keychain.item(keyAccount)) {
        reader.items.put(VaultFixtures::FakeKeychain::service, keyAccount, *key);
    }
    return VaultCatalogStore::standard(reader.keychain, folder.path()).read();
}

std::unique_ptr<VaultLibrary> LibraryHarness::makeLibrary(bool withSnapshotClient)
{
    // The monitor factory captures this harness, so the harness must outlive the library.
    return std::make_unique<VaultLibrary>(
        store, withSnapshotClient ? remote : nullptr, CloudKitClients {}, managedRemote, account,
        [this] { return monitors.make(); }, clock);
}

AuthenticatorVault* LibraryHarness::modelOf(const VaultLibrary& library, const Uuid& id)
{
    for (AuthenticatorVault* model : library.findChildren<AuthenticatorVault*>()) {
        if (model->summary().id == id) {
            return model;
        }
    }
    return nullptr;
}

void LibraryHarness::putBackup(
    const Bytes& seed, const VaultDocument& document, std::uint64_t revision)
{
    const VaultCrypto crypto(seed, VaultDestination::googleCloud);
    // The snapshot carries the same revision that its contents are sealed with.
    remote->snapshot = VaultSnapshot { revision, crypto.seal(document, revision) };
}

std::filesystem::path LibraryHarness::catalogFile() const
{
    return folder.path() / VaultCatalogStore::catalogFileName;
}

std::string LibraryHarness::damageCatalog() const
{
    std::ifstream in(catalogFile(), std::ios::binary);
    // Read in full before the truncating open below empties the file.
    std::string original((std::istreambuf_iterator<char>(in)), {});
    // The temporary stream closes at the end of this statement, so the new bytes are written out
    // before the function returns.
    std::ofstream(catalogFile(), std::ios::binary | std::ios::trunc) << "not a sealed box";
    return original;
}

void LibraryHarness::restoreCatalog(const std::string& bytes) const
{
    std::ofstream(catalogFile(), std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace tallykeep
