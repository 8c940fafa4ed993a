// EncryptedVaultFile: one file of this computer sealed with VaultCipher under a 32-byte random key
// of its own kept in the keychain, with a fixed associated-data label binding the ciphertext to
// the file's role. The file is one sealed box with no header; it is replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "storage/VaultFileError.h"

namespace tallykeep {

class LocalKeychain;

class EncryptedVaultFile {
public:
    static constexpr std::size_t keySize = 32;
    // Every plaintext is JSON, which is read only up to this size: a larger one is never written,
    // since it could not be read back.
    static constexpr std::size_t maxPlaintextSize = 16 * 1024 * 1024;

    // The keychain must outlive the file object and every copy of it. subject is what the file's
    // failures tell the user was hit.
    EncryptedVaultFile(LocalKeychain& keychain, std::filesystem::path directory, std::string name,
        std::string keyAccount, std::string_view context,
        VaultFileError::Subject subject = VaultFileError::Subject::vault);

    // The folder of the vault files: the keychain service name inside the application's data
    // folder, $XDG_DATA_HOME/<bundle identifier>/ (else ~/.local/share/<bundle identifier>/).
    // An absent or empty identifier is the default one. Throws std::system_error when neither
    // variable names an absolute folder.
    static std::filesystem::path defaultDirectory(std::optional<std::string_view> bundleIdentifier);

    const std::filesystem::path& directory() const noexcept { return m_directory; }
    const std::string& name() const noexcept { return m_name; }
    const std::string& keyAccount() const noexcept { return m_keyAccount; }
    ByteView context() const noexcept { return m_context; }
    LocalKeychain& keychain() const noexcept { return *m_keychain; }

    VaultFileError::Subject subject() const noexcept { return m_subject; }

    std::filesystem::path url() const;

    // The opened plaintext, or nothing when the file does not exist. A file whose key item is
    // missing, that does not open under its key and label, or that is larger than any file
    // written here, is VaultError.invalidVault. A failure of the file system, or something other
    // than a regular file in the file's place, is a VaultFileError.
    std::optional<Bytes> read() const;
    // Seals and atomically stores the plaintext, creating the folder and the key as needed. A
    // plaintext over maxPlaintextSize is refused with VaultFileError.tooLarge before anything is
    // written; a failure of the file system is a VaultFileError, notSynced when the new file is
    // in place but the disk did not confirm it.
    void write(ByteView plaintext) const;
    // Removes the file; false when there was none. Failures as for write.
    bool remove() const;

private:
    Bytes loadOrCreateKey() const;

    LocalKeychain* m_keychain;
    std::filesystem::path m_directory;
    std::string m_name;
    std::string m_keyAccount;
    Bytes m_context;
    VaultFileError::Subject m_subject;
};

} // namespace tallykeep
