// BenchSupport: the application object the Qt benchmarks share, and the catalog on disk that the
// store and library benchmarks open: many vaults of many codes in a temporary folder, written
// through the real store over a keychain the benchmark chooses, and the vaults of links they are
// made of.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "VaultFixtures.h"
#include "keychain/EmptyKeychain.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "vault/LocalVault.h"

class QCoreApplication;

namespace tallykeep::BenchSupport {

// The one application object of the process, made by whichever benchmark needs one first: a
// GUI application on the X display when there is one (DISPLAY set), so that a paint reaches a
// real display, else a core application.
QCoreApplication& application();

// A TOTP link whose issuer and account both carry the name, with a 32-character secret.
std::string totpLink(const std::string& name);
// An on-device vault of count codes; linkOf gives the link of the code at each position.
LocalVault vaultOfLinks(std::size_t count, const std::function<std::string(std::size_t)>& linkOf);

class CatalogOnDisk {
public:
    using VaultOf = std::function<LocalVault(std::size_t vaultNumber)>;

    // vaultCount vaults, the one of each number made by vaultOf; the first one is selected.
    CatalogOnDisk(KeychainBackend& items, std::string service, std::size_t vaultCount,
        const VaultOf& vaultOf);
    CatalogOnDisk(const CatalogOnDisk&) = delete;
    CatalogOnDisk& operator=(const CatalogOnDisk&) = delete;
    // Removes the keys it wrote too: the items may be the user's real keyring.
    ~CatalogOnDisk();

    const VaultCatalogStore& store() const noexcept { return m_store; }
    const std::filesystem::path& folder() const noexcept { return m_folder.path(); }

    // What the library does at start: the catalog, then every vault in it. The number of codes.
    std::size_t openEverything() const;

private:
    VaultFixtures::TemporaryFolder m_folder;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain;
    VaultCatalogStore m_store;
};

} // namespace tallykeep::BenchSupport
