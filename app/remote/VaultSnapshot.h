// VaultSnapshot: one revision of a vault on a plain snapshot backend, sealed for that revision.
#pragma once

#include <cstdint>

#include "common/Bytes.h"

namespace tallykeep {

struct VaultSnapshot {
    // From 1; a backend that holds nothing has no snapshot at all.
    std::uint64_t revision = 0;
    Bytes ciphertext;

    bool operator==(const VaultSnapshot&) const = default;
};

} // namespace tallykeep
