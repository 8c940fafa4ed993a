// ManagedVaultCreate: the creation body in the service's member names.
#include "managed/ManagedVaultCreate.h"

#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace tallykeep {

nlohmann::json ManagedVaultCreate::toJson() const
{
    return {
        { "public_key", Base64::encode(publicKey) },
        { "device_envelope", Base64::encode(deviceEnvelope) },
        { "recovery_proof", recoveryProof },
        { "recovery_envelope", Base64::encode(recoveryEnvelope) },
        { "ciphertext", Base64::encode(ciphertext) },
    };
}

} // namespace tallykeep
