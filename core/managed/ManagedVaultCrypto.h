// ManagedVaultCrypto: the sealing of a managed vault's snapshots under the vault key of one epoch,
// bound to the vault, the epoch and the revision the snapshot has on the service.
#pragma once

#include <cstdint>
#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct VaultDocument;

struct ManagedVaultCrypto {
    // ManagedKeyEncoding text of 32 bytes.
    std::string vaultID;
    // The vault key of this epoch, 32 bytes.
    Bytes key;
    // 1 for a new vault, one more at each rotation.
    std::uint64_t epoch = 0;

    bool operator==(const ManagedVaultCrypto&) const = default;

    // The document's JSON in a sealed box; VaultError.backupTooLarge above 524288 bytes.
    Bytes seal(const VaultDocument& document, std::uint64_t revision) const;
    // VaultError.invalidVault when the box does not open for this vault, epoch and revision; a
    // plaintext that is not a document's JSON is the JsonDecodeError; the document's validation
    // error passes on.
    VaultDocument open(ByteView sealedSnapshot, std::uint64_t revision) const;

private:
    Bytes context(std::uint64_t revision) const;
};

} // namespace tallykeep
