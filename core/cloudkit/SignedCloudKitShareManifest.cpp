// Signing and verifying share manifests.
#include "cloudkit/SignedCloudKitShareManifest.h"

#include <nlohmann/json.hpp>

#include "cloudkit/CloudKitLabels.h"
#include "common/Base64.h"
#include "crypto/Ed25519.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {

// Signs a manifest's JSON bytes and later verifies those same bytes before reading them. Both
// directions pass the payload through context, so any change to that layout invalidates signatures
// already stored.
SignedCloudKitShareManifest SignedCloudKitShareManifest::sign(
    const CloudKitShareManifest& manifest, ByteView signingKey)
{
    manifest.validate(manifest.vaultID);
    SignedCloudKitShareManifest signedManifest;
    signedManifest.payload = bytesOf(Json::write(manifest.toJson()));
    signedManifest.signature = Ed25519::sign(signingKey, context(signedManifest.payload));
    return signedManifest;
}

CloudKitShareManifest SignedCloudKitShareManifest::verify(
    ByteView publicKey, std::string_view vaultID, std::uint64_t minimumGeneration) const
{
    const VaultError invalid(VaultError::Case::invalidVault);
    // Sizes are tested first, so an oversized payload is refused before it is copied into the
    // signature input.
    if (payload.size() > maximumPayloadSize || signature.size() != Ed25519::signatureSize
        || publicKey.size() != Ed25519::keySize) {
        throw invalid;
    }
    // A key the library does not take fails verification like a bad signature, with the same
    // error, so the key is read once, not once to check it and again to verify.
    if (!Ed25519::verify(publicKey, context(payload), signature)) {
        throw invalid;
    }
    // Parsing waits until the signature holds, so JSON the key's owner did not sign is never
    // interpreted.
    auto manifest = CloudKitShareManifest::read(textOf(payload));
    manifest.validate(vaultID);
    // An equal generation passes: with a floor of 7, generation 7 is accepted and 6 counts as
    // older.
    if (manifest.generation < minimumGeneration) {
        throw VaultError(VaultError::Case::olderBackup);
    }
    return manifest;
}

std::vector<std::uint8_t> SignedCloudKitShareManifest::context(ByteView payload)
{
    const ByteView label = viewOf(CloudKitLabels::manifestSignature);
    std::vector<std::uint8_t> input;
    // Reserving label, separator and payload together lets the inserts below run without
    // reallocating.
    input.reserve(label.size() + 1 + payload.size());
    input.insert(input.end(), label.begin(), label.end());
    input.push_back(0x00);
    input.insert(input.end(), payload.begin(), payload.end());
    return input;
}

nlohmann::json SignedCloudKitShareManifest::toJson() const
{
    // The payload is stored as Base64 rather than nested JSON, so its signed bytes come back
    // unchanged, whatever a JSON writer does with key order or spacing.
    return {
        { "payload", Base64::encode(payload) },
        { "signature", Base64::encode(signature) },
    };
}

SignedCloudKitShareManifest SignedCloudKitShareManifest::fromJson(const nlohmann::json& json)
{
    return {
        .payload = Json::requiredBytes(json, "payload"),
        .signature = Json::requiredBytes(json, "signature"),
    };
}

} // namespace tallykeep
