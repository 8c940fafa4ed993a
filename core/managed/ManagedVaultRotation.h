// ManagedVaultRotation: the body of a revocation, which removes a device or an account and
// replaces the vault key, the recovery seed and the snapshot in one step. Written only.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedRevocationTarget {
    enum class Kind { account, device };

    Kind kind = Kind::device;
    // The account id or the device id.
    std::string value;

    bool operator==(const ManagedRevocationTarget&) const = default;

    // {"kind": "account", "account": id} or {"kind": "device", "device_id": id}.
    nlohmann::json toJson() const;
};

struct ManagedVaultRotation {
    static constexpr std::string_view action = "revoke";

    ManagedRevocationTarget target;
    // The revision and epoch the rotation follows; it becomes revision + 1 under epoch + 1.
    std::uint64_t revision = 0;
    std::uint64_t epoch = 0;
    // The snapshot sealed under the new key.
    Bytes ciphertext;
    // Device id to the 80-byte envelope of the new key, for every device that keeps access.
    std::map<std::string, Bytes> deviceEnvelopes;
    // The 60-byte recovery envelope of the new key under the new seed, and that seed's proof.
    Bytes recoveryEnvelope;
    std::string recoveryProof;

    bool operator==(const ManagedVaultRotation&) const = default;

    // The service's snake_case member names; the device ids keying "device_envelopes" are written
    // exactly as they are. Byte fields as padded standard Base64.
    nlohmann::json toJson() const;
};

} // namespace tallykeep
