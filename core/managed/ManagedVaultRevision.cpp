// ManagedVaultRevision: reading the service's reply and the limits every reply must keep.
#include "managed/ManagedVaultRevision.h"

#include "errors/VaultError.h"
#include "json/Json.h"
#include "json/SnakeCaseKeys.h"

namespace tallykeep {

// Reading a reply and judging it are separate steps: fromJson demands only that the required
// fields are there and readable, so a caller runs validate before it relies on the numbers or
// sizes.
void ManagedVaultRevision::validate() const
{
    // The chained comparison also bounds epoch from above and rules out revision 0; epoch 3 with
    // revision 2 fails. An absent envelope passes.
    const bool valid = epoch >= 1 && epoch <= revision && revision <= maximumRevision
        && ciphertext.size() >= minimumCiphertextSize && ciphertext.size() <= maximumCiphertextSize
        && (!deviceEnvelope || deviceEnvelope->size() == deviceEnvelopeSize)
        && (!recoveryEnvelope || recoveryEnvelope->size() == recoveryEnvelopeSize);
    if (!valid) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

ManagedVaultRevision ManagedVaultRevision::fromJson(const nlohmann::json& json)
{
    const nlohmann::json converted = SnakeCaseKeys::convertedToCamelCase(Json::object(json));
    // The values fill the members by position, so their order here must follow the declaration
    // order in the struct.
    return { Json::requiredUInt64(converted, "epoch"), Json::requiredUInt64(converted, "revision"),
        Json::requiredBytes(converted, "ciphertext"),
        managedVaultRoleFromJson(Json::requiredField(converted, "role")),
        Json::optionalBytes(converted, "deviceEnvelope"),
        Json::optionalBytes(converted, "recoveryEnvelope") };
}

} // namespace tallykeep
