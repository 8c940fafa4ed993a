// Validation and JSON of device requests.
#include "cloudkit/CloudKitDeviceRequest.h"

#include <memory>
#include <openssl/evp.h>

#include "common/Base64.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t fieldBytes = 32;

// OpenSSL takes any 32 bytes as a raw X25519 public key (RFC 7748 decoding checks no point), so
// past the length check this only fails when the library itself does.
bool isX25519PublicKey(ByteView key)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()),
        &EVP_PKEY_free);
    return parsed != nullptr;
}

} // namespace

void CloudKitDeviceRequest::validate() const
{
    const bool valid = createdAt > 0 && challenge.size() == fieldBytes
        && identity.size() == fieldBytes && publicKey.size() == fieldBytes
        && isX25519PublicKey(publicKey);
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
