// Validation and JSON of device requests.
#include "cloudkit/CloudKitDeviceRequest.h"

#include "cloudkit/X25519Key.h"
#include "common/Base64.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t fieldBytes = 32;

} // namespace

void CloudKitDeviceRequest::validate() const
{
    const bool valid = createdAt > 0 && challenge.size() == fieldBytes
        && identity.size() == fieldBytes && publicKey.size() == fieldBytes
        && X25519Key::isPublicKey(publicKey);
    if (!valid) {
        throw VaultError(VaultError::Case::invalidDeviceApproval);
    }
}

nlohmann::json CloudKitDeviceRequest::toJson() const
{
    return {
        {"createdAt", createdAt},
        {"challenge", Base64::encode(challenge)},
        {"identity", Base64::encode(identity)},
        {"publicKey", Base64::encode(publicKey)},
    };
}

CloudKitDeviceRequest CloudKitDeviceRequest::fromJson(const nlohmann::json& json)
{
    return {
        .createdAt = Json::requiredInt64(json, "createdAt"),
        .challenge = Json::requiredBytes(json, "challenge"),
        .identity = Json::requiredBytes(json, "identity"),
        .publicKey = Json::requiredBytes(json, "publicKey"),
    };
}

} // namespace tallykeep
