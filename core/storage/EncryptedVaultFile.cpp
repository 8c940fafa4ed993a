// Reading, sealing and key handling of one encrypted file. Nothing is cached: every read takes
// the key item and the whole file again, so a key or file changed by the user is seen at once.
#include "storage/EncryptedVaultFile.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "storage/AtomicFile.h"
#include "storage/LocalKeychain.h"
#include "json/Json.h"

namespace tallykeep {

static_assert(EncryptedVaultFile::maxPlaintextSize == Json::defaultMaxSize,
    "a file is written only when its JSON reads back");

namespace {

// The XDG base directory rules: a relative or empty value is ignored.
std::optional<std::filesystem::path> absoluteFolder(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path folder(value);
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    return folder;
}

// Runs a step of the file system and turns its failure into the error the user is shown.
template <class Step>
auto mappingFailures(VaultFileError::Subject subject, VaultFileError::Action action, Step step)
{
    try {
        return step();
    } catch (const NotDurableError&) {
        throw VaultFileError(VaultFileError::Case::notSynced, subject, action);
    } catch (const NotARegularFileError&) {
        throw VaultFileError(VaultFileError::Case::folderUnusable, subject, action);
    } catch (const FileTooLargeError&) {
        // Larger than anything written here: not a file of ours.
        throw VaultError(VaultError::Case::invalidVault);
    } catch (const std::system_error& error) {
        throw VaultFileError::fromErrno(error.code().value(), subject, action);
    }
}

} // namespace

EncryptedVaultFile::EncryptedVaultFile(LocalKeychain& keychain, std::filesystem::path directory,
    std::string name, std::string keyAccount, std::string_view context,
    VaultFileError::Subject subject)
    : m_keychain(&keychain)
    , m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_keyAccount(std::move(keyAccount))
    , m_context(bytesOf(context))
    , m_subject(subject)
{
}

std::filesystem::path EncryptedVaultFile::defaultDirectory(
    std::optional<std::string_view> bundleIdentifier)
{
    const auto identifier = bundleIdentifier.value_or(std::string_view {});
    const auto bundle = identifier.empty() ? LocalKeychain::defaultBundleIdentifier : identifier;
    auto dataHome = absoluteFolder("XDG_DATA_HOME");
    if (!dataHome) {
        const auto home = absoluteFolder("HOME");
        if (!home) {
            throw std::system_error(
                ENOENT, std::generic_category(), "neither XDG_DATA_HOME nor HOME is set");
        }
        dataHome = *home / ".local" / "share";
    }
    return *dataHome / bundle / LocalKeychain::service(bundle);
}

std::filesystem::path EncryptedVaultFile::url() const
{
    return m_directory / m_name;
}

std::optional<Bytes> EncryptedVaultFile::read() const
{
    const auto sealed = mappingFailures(m_subject, VaultFileError::Action::read,
        [&] { return AtomicFile::read(url(), maxPlaintextSize + VaultCipher::overhead); });
    if (!sealed) {
        return std::nullopt;
    }
    const auto key = m_keychain->read(m_keyAccount);
    if (!key) {
        // A file without its key can never be opened.
        throw VaultError(VaultError::Case::invalidVault);
    }
    return VaultCipher::open(*sealed, *key, m_context);
}

void EncryptedVaultFile::write(ByteView plaintext) const
{
    constexpr auto save = VaultFileError::Action::save;
    if (plaintext.size() > maxPlaintextSize) {
        throw VaultFileError(VaultFileError::Case::tooLarge, m_subject, save);
    }
    const auto file = url();
    mappingFailures(m_subject, save, [&] { AtomicFile::createFolders(file.parent_path()); });
    const auto key = loadOrCreateKey();
    const auto sealed = VaultCipher::seal(plaintext, key, m_context);
    mappingFailures(m_subject, save, [&] { AtomicFile::write(file, sealed); });
}

bool EncryptedVaultFile::remove() const
{
    return mappingFailures(
        m_subject, VaultFileError::Action::save, [&] { return AtomicFile::remove(url()); });
}

// The key of a file is never replaced while the file exists: a new key is drawn only when no item
// exists, and when another writer inserted one first, its key wins.
Bytes EncryptedVaultFile::loadOrCreateKey() const
{
    if (auto stored = m_keychain->read(m_keyAccount)) {
        return std::move(*stored);
    }
    auto key = VaultCipher::randomBytes(keySize);
    if (m_keychain->insert(key, m_keyAccount)) {
        return key;
    }
    if (auto stored = m_keychain->read(m_keyAccount)) {
        return std::move(*stored);
    }
    throw VaultError(VaultError::Case::invalidVault);
}

} // namespace tallykeep
