// ManagedRecoveryKey: the recovery key of a managed vault, its vault id and its 32-byte recovery
// seed, printed as "QV2-" and both in grouped Base32.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedRecoveryKey {
    // ManagedKeyEncoding text of 32 bytes.
    std::string vaultID;
    Bytes seed;

    bool operator==(const ManagedRecoveryKey&) const = default;

    // "QV2-", the vault id's bytes and "-" and the seed, each as recovery-key text (133
    // characters); absent when the vault id does not decode or the seed is not 32 bytes.
    std::optional<std::string> text() const;
    // Not built yet: throws VaultError.syncUnavailable.
    static ManagedRecoveryKey parse(std::string_view text);
};

} // namespace tallykeep
