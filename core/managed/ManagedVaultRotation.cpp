// ManagedVaultRotation: the revocation body in the service's member names.
#include "managed/ManagedVaultRotation.h"

#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace tallykeep {

// Builds the JSON body of a revocation from the struct's fields, nesting the target's own object
// inside it; the target's kind decides which member name carries the id.
nlohmann::json ManagedRevocationTarget::toJson() const
{
    if (kind == Kind::account) {
        return { { "kind", "account" }, { "account", value } };
    }
    return { { "kind", "device" }, { "device_id", value } };
}

nlohmann::json ManagedVaultRotation::toJson() const
{
    // An explicit object keeps an empty map as {}, where a default-constructed value would be
    // written as null.
    nlohmann::json envelopes = nlohmann::json::object();
    for (const auto& [deviceID, envelope] : deviceEnvelopes) {
        envelopes[deviceID] = Base64::encode(envelope);
    }
    // Each inner pair begins with a string, which makes nlohmann::json build an object from this
    // list, not an array.
    return {
        { "action", action },
        { "target", target.toJson() },
        { "revision", revision },
        { "epoch", epoch },
        { "ciphertext", Base64::encode(ciphertext) },
        { "device_envelopes", std::move(envelopes) },
        { "recovery_envelope", Base64::encode(recoveryEnvelope) },
        { "recovery_proof", recoveryProof },
    };
}

} // namespace tallykeep
