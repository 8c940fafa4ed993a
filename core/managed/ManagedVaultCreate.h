// ManagedVaultCreate: the body that creates a managed vault on the service with this device as
// its owner and the first snapshot.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedVaultCreate {
    // This device's raw X25519 public key, 32 bytes.
    Bytes publicKey;
    // The vault key of epoch 1 sealed to this device, 80 bytes.
    Bytes deviceEnvelope;
    // 43 characters.
    std::string recoveryProof;
    // 60 bytes.
    Bytes recoveryEnvelope;
    // The first snapshot, sealed for revision 1.
    Bytes ciphertext;

    bool operator==(const ManagedVaultCreate&) const = default;

    // The service's snake_case member names; byte fields as padded standard Base64.
    nlohmann::json toJson() const;
};

} // namespace tallykeep
