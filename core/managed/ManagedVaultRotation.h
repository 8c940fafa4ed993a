// ManagedVaultRotation: the body of a revocation, which removes a device or an account and
// replaces the vault key, the recovery seed and the snapshot in one step.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedRevocationTarget {
    enum class Kind { account, device };

    Kind kind = Kind::device;
    // The account id or the device id.
    std::string value;

    bool operator==(const ManagedRevocationTarget&) const = default;
};

struct ManagedVaultRotation {
    ManagedRevocationTarget target;
    // The revision and epoch the rotation follows.
    std::uint64_t revision = 0;
    std::uint64_t epoch = 0;
    Bytes ciphertext;
    // Device id to the 80-byte envelope of the new key, for every device that keeps access.
    std::map<std::string, Bytes> deviceEnvelopes;
    Bytes recoveryEnvelope;
    std::string recoveryProof;
};

} // namespace tallykeep
