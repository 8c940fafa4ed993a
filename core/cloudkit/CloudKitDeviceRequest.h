// CloudKitDeviceRequest: a new computer's request to receive the recovery seed of the same user's
// iCloud vault from another of their computers, kept in the vault file while it waits for the
// approval code.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "common/Bytes.h"

namespace tallykeep {

struct CloudKitDeviceRequest {
    std::int64_t createdAt = 0;
    Bytes challenge;
    // SHA-256 over the requesting computer's app account and iCloud account.
    Bytes identity;
    Bytes publicKey;

    bool operator==(const CloudKitDeviceRequest&) const = default;

    // Throws VaultError.invalidDeviceApproval unless createdAt is positive, the challenge, the
    // identity and the key have 32 bytes each, and the key is an X25519 public key.
    void validate() const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitDeviceRequest fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
