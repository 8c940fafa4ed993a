// VaultCatalogStore: reads and checks the catalog, hands out the store of each vault, and on the
// first run creates the catalog with one vault, "Personal", into which it migrates the single
// vault of earlier versions.
#pragma once

#include <filesystem>
#include <string>

#include "common/Uuid.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultCatalog.h"

namespace tallykeep {

class LocalKeychain;

class VaultCatalogStore {
public:
    static constexpr const char* catalogFileName = "vault-catalog-v3.bin";

    // keyNamespace prefixes the key accounts of the catalog and the vault files; previous is the
    // store of the earlier versions' single vault. The keychain must outlive this object.
    VaultCatalogStore(LocalKeychain& keychain, std::filesystem::path directory,
        std::string keyNamespace, LocalVaultStore previous);

    // The application's stores in a folder, the one recipe every program and test builds them
    // by: the key namespace "local-vaults-v3" over the earlier versions' single vault, which
    // only the first run reads ("vault-v2.bin" under the key "local-vault-key-v2", and the
    // oldest versions' plain keychain item "local-v1").
    static VaultCatalogStore standard(LocalKeychain& keychain, std::filesystem::path directory);
    // The store of the earlier versions' vault in that folder, as standard() describes it.
    static LocalVaultStore earlierVersions(
        LocalKeychain& keychain, const std::filesystem::path& directory);

    const std::filesystem::path& directory() const noexcept { return m_directory; }
    const std::string& keyNamespace() const noexcept { return m_keyNamespace; }
    const LocalVaultStore& previous() const noexcept { return m_previous; }
    // The catalog file; the vault library writes the whole catalog through it.
    const EncryptedVaultFile& index() const noexcept { return m_index; }

    // The checked catalog, created first when there is none. A catalog that does not open or
    // breaks a rule is VaultError.invalidVault (a JSON shape error is a JsonDecodeError); nothing
    // is repaired or recreated.
    VaultCatalog read() const;
    // The store of one vault; touches no file.
    LocalVaultStore vault(const Uuid& id) const;

private:
    VaultCatalog createFirstCatalog() const;

    LocalKeychain* m_keychain;
    std::filesystem::path m_directory;
    std::string m_keyNamespace;
    LocalVaultStore m_previous;
    EncryptedVaultFile m_index;
};

} // namespace tallykeep
