// CloudKitSharedSnapshot: the vault document of a shared iCloud vault sealed under the share key
// of one epoch, bound to the vault id, the epoch and the snapshot's revision, so that a sealed
// snapshot opens for no other vault, older key or revision. Made from a verified manifest and its
// share key for one operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct VaultDocument;

struct CloudKitSharedSnapshot {
    // Both the owner's and the participants' saves refuse larger snapshots.
    static constexpr std::size_t maximumSize = 524288;

    std::string vaultID;
    std::uint64_t epoch = 0;
    // The share key of that epoch; 32 bytes.
    Bytes key;

    bool operator==(const CloudKitSharedSnapshot&) const = default;

    // Throws VaultError.backupTooLarge above maximumSize, VaultError.invalidVault for a key that
    // is not 32 bytes, VaultError.keychain when the random source fails, and the writer's
    // JsonEncodeError.
    Bytes seal(const VaultDocument& document, std::uint64_t revision) const;
    // The validated document. Throws VaultError.invalidVault, or JsonDecodeError for a plaintext
    // that is not a document's JSON.
    VaultDocument open(ByteView sealedSnapshot, std::uint64_t revision) const;

    // The associated data: the shared-snapshot label, "|", the vault id, "|", the epoch, "|" and
    // the revision, numbers in decimal.
    Bytes context(std::uint64_t revision) const;
};

} // namespace tallykeep
