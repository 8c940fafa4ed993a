// CloudKitSharedRevision: what accepting or reading a shared iCloud vault yields: the binding to
// keep (with the manifest generation verified this time), the snapshot's revision and the
// decrypted document. Held in memory only.
#pragma once

#include <cstdint>

#include "cloudkit/CloudKitSharedBinding.h"
#include "vault/VaultDocument.h"

namespace tallykeep {

struct CloudKitSharedRevision {
    CloudKitSharedBinding binding;
    std::uint64_t revision = 0;
    VaultDocument document;

    bool operator==(const CloudKitSharedRevision&) const = default;
};

} // namespace tallykeep
