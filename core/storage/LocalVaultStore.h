// LocalVaultStore: one vault's LocalVault record in an encrypted vault file. Every load refuses a
// record whose fields contradict each other instead of using or repairing it, and every save
// refuses to write such a record, so a file written here always loads again.
#pragma once

#include <optional>
#include <string>

#include "common/Bytes.h"
#include "storage/EncryptedVaultFile.h"
#include "vault/LocalVault.h"

namespace tallykeep {

class LocalVaultStore {
public:
    // legacyAccount: only the store of the earlier versions' vault has it, the keychain item in
    // which the oldest versions kept the vault as plain JSON.
    explicit LocalVaultStore(
        EncryptedVaultFile file, std::optional<std::string> legacyAccount = std::nullopt);

    const EncryptedVaultFile& file() const noexcept { return m_file; }
    const std::optional<std::string>& legacyAccount() const noexcept { return m_legacyAccount; }

    // A missing file is VaultError.invalidVault. Plaintext that is not a LocalVault in JSON is a
    // JsonDecodeError; a broken consistency rule is VaultError.invalidVault, or a stored
    // request's own validation error (invalidInvite, invalidDeviceApproval).
    LocalVault load() const;
    // Refuses, with the error load would give and writing nothing, a record that would not load;
    // a record too large to load again is VaultFileError.tooLarge.
    void save(const LocalVault& vault) const;
    // The earlier versions' vault for the first run: the file, else the plain keychain item, else
    // the empty vault. Neither source is changed.
    LocalVault migrationSource() const;
    // Removes the file (a missing one is fine) and then its key item.
    void discard() const;

    // The plaintext's record under the load rules, its document in canonical order.
    static LocalVault decode(ByteView plaintext);
    // The load rules on a record in memory: the record with its document validated, or the
    // error load gives for it.
    static LocalVault checked(LocalVault vault);
    // Throws the VaultFileError.tooLarge that save would give for this record's size.
    static void checkSize(const LocalVault& vault);

private:
    EncryptedVaultFile m_file;
    std::optional<std::string> m_legacyAccount;
};

} // namespace tallykeep
