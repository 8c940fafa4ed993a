// The catalog file and the first run. The first run never creates a catalog beside the files of
// other vaults: a catalog that went missing must be reported, not replaced by one that forgets
// those vaults. Each first-run step can be repeated, so a run that stopped half-way completes on
// the next start without migrating twice.
#include "storage/VaultCatalogStore.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "errors/VaultError.h"
#include "storage/VaultFileError.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

constexpr std::string_view catalogContext = "io.quorvane.authenticator/local-catalog/v3";
constexpr std::string_view vaultContextPrefix = "io.quorvane.authenticator/local-vault/v3/";
constexpr std::string_view vaultFilePrefix = "vault-";
constexpr std::string_view vaultFileExtension = ".bin";
constexpr const char* personalName = "Personal";

// The first vault has the same id on every computer.
Uuid personalID()
{
    return *Uuid::parse("896C432B-7B64-4911-8C78-6EE48105F423");
}

std::string vaultFileName(const Uuid& id)
{
    return std::string(vaultFilePrefix) + id.text() + std::string(vaultFileExtension);
}

// "vault-", a UUID in either case, ".bin". The catalog file, the earlier versions' "vault-v2.bin"
// and temporary or lock files are not vault files.
bool isVaultFileName(std::string_view name)
{
    if (!name.ends_with(vaultFileExtension)) {
        return false;
    }
    const auto stem = name.substr(0, name.size() - vaultFileExtension.size());
    return stem.starts_with(vaultFilePrefix)
        && Uuid::parse(stem.substr(vaultFilePrefix.size())).has_value();
}

// A folder that does not exist yet holds nothing.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error == std::errc::no_such_file_or_directory) {
        return names;
    }
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) {
        throw VaultFileError::fromErrno(
            error.value(), VaultFileError::Subject::catalog, VaultFileError::Action::read);
    }
    return names;
}

} // namespace

VaultCatalogStore VaultCatalogStore::standard(
    LocalKeychain& keychain, std::filesystem::path directory)
{
    LocalVaultStore previous = earlierVersions(keychain, directory);
    return VaultCatalogStore(
        keychain, std::move(directory), "local-vaults-v3", std::move(previous));
}

LocalVaultStore VaultCatalogStore::earlierVersions(
    LocalKeychain& keychain, const std::filesystem::path& directory)
{
    return LocalVaultStore(EncryptedVaultFile(keychain, directory, "vault-v2.bin",
                               "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2"),
        "local-v1");
}

VaultCatalogStore::VaultCatalogStore(LocalKeychain& keychain, std::filesystem::path directory,
    std::string keyNamespace, LocalVaultStore previous)
    : m_keychain(&keychain)
    , m_directory(std::move(directory))
    , m_keyNamespace(std::move(keyNamespace))
    , m_previous(std::move(previous))
    , m_index(keychain, m_directory, catalogFileName, m_keyNamespace + "-catalog", catalogContext,
          VaultFileError::Subject::catalog)
{
}

VaultCatalog VaultCatalogStore::read() const
{
    const auto plaintext = m_index.read();
    if (!plaintext) {
        return createFirstCatalog();
    }
    auto catalog = Json::decode<VaultCatalog>(textOf(*plaintext));
    catalog.validate();
    return catalog;
}

LocalVaultStore VaultCatalogStore::vault(const Uuid& id) const
{
    const auto idText = id.text();
    return LocalVaultStore(EncryptedVaultFile(*m_keychain, m_directory, vaultFileName(id),
        m_keyNamespace + "-" + idText, std::string(vaultContextPrefix) + idText));
}

VaultCatalog VaultCatalogStore::createFirstCatalog() const
{
    const auto personalFileName = vaultFileName(personalID());
    for (const auto& name : namesIn(m_index.url().parent_path())) {
        if (isVaultFileName(name) && name != personalFileName) {
            throw VaultError(VaultError::Case::invalidVault);
        }
    }

    const auto personal = vault(personalID());
    try {
        if (const auto plaintext = personal.file().read()) {
            // Written by a first run that stopped before the catalog: kept as it is.
            LocalVaultStore::decode(*plaintext);
        } else {
            const auto migrated = m_previous.migrationSource();
            personal.save(migrated);
            if (!(personal.load() == migrated)) {
                throw VaultError(VaultError::Case::invalidVault);
            }
        }
    } catch (const VaultFileError& error) {
        throw error.naming(personalName);
    }

    const VaultCatalog catalog {
        .version = 1,
        .vaults = { { .id = personalID(), .name = personalName } },
        .selectedID = personalID(),
    };
    m_index.write(viewOf(Json::write(catalog.toJson())));
    return catalog;
}

} // namespace tallykeep
