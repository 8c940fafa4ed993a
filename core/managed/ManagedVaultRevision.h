// ManagedVaultRevision: the managed-vault service's latest state of a vault as this device sees
// it: the sealed snapshot with its epoch and revision, the device's role and the key envelopes.
#pragma once

#include <cstdint>
#include <optional>

#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {

struct ManagedVaultRevision {
    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    Bytes ciphertext;
    ManagedVaultRole role = ManagedVaultRole::reader;
    // 80 bytes when present.
    std::optional<Bytes> deviceEnvelope;
    // 60 bytes when present.
    std::optional<Bytes> recoveryEnvelope;

    bool operator==(const ManagedVaultRevision&) const = default;
};

} // namespace tallykeep
