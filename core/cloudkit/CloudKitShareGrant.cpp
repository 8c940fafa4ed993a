// Share grants: the participant identity digest, the grant check and JSON.
#include "cloudkit/CloudKitShareGrant.h"

#include <nlohmann/json.hpp>

#include "cloudkit/CloudKitLabels.h"
#include "common/Base64.h"
#include "crypto/SHA256.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t fieldSize = 32;
constexpr std::size_t envelopeSize = 80;

} // namespace

// Built like the identity of a device request, but with another label and another escaping, so the
// two digests of the same accounts are not interchangeable. Grants carry the result, so a change
// to either would stop existing grants from matching.
Bytes CloudKitShareGrant::identityDigest(
    const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID)
{
    if (!uid || uid->empty() || !providerAccountID || providerAccountID->empty()) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    const auto accounts = nlohmann::json::array(
        { std::string(CloudKitLabels::shareParticipant), *uid, *providerAccountID });
    return SHA256::digest(viewOf(Json::write(accounts, Json::Escaping::quotesAndSlashes)));
}

bool CloudKitShareGrant::isValid(SHA256::Digester& digester) const
{
    // The size tests come before the hash, so a malformed grant costs no digest. An absent
    // requestID is accepted, while a present one must have the full size.
    if (identity.size() != fieldSize || publicKey.size() != fieldSize
        || role == ManagedVaultRole::owner || envelope.size() != envelopeSize
        || (requestID && requestID->size() != fieldSize)
        || deviceID.size() != ManagedKeyEncoding::textLength) {
        return false;
    }
    // Compared without a string of its own: this check runs for every grant of a manifest.
    return Base64::isURLEncodingOf(deviceID, digester(publicKey));
}

nlohmann::json CloudKitShareGrant::toJson() const
{
    nlohmann::json json = {
        { "identity", Base64::encode(identity) },
        { "deviceID", deviceID },
        { "publicKey", Base64::encode(publicKey) },
        { "role", std::string(rawValue(role)) },
        { "envelope", Base64::encode(envelope) },
    };
    // An absent id leaves the key out instead of writing null, so a grant without one has a single
    // JSON form.
    if (requestID) {
        json["requestID"] = Base64::encode(*requestID);
    }
    return json;
}

// Sizes, the owner role and the match between deviceID and publicKey are not looked at here;
// isValid has to be called for those.
CloudKitShareGrant CloudKitShareGrant::fromJson(const nlohmann::json& json)
{
    return {
        .identity = Json::requiredBytes(json, "identity"),
        .deviceID = Json::requiredText(json, "deviceID"),
        .publicKey = Json::requiredBytes(json, "publicKey"),
        .role = managedVaultRoleFromJson(Json::requiredField(json, "role")),
        .envelope = Json::requiredBytes(json, "envelope"),
        .requestID = Json::optionalBytes(json, "requestID"),
    };
}

// Works in two steps: the callback only notes where each known member is, and the values are
// decoded after the whole object has been seen. A repeated member is thus decoded once, from its
// last occurrence. Keep the keys and the required set in step with fromJson.
CloudKitShareGrant CloudKitShareGrant::read(JsonReader::Value value)
{
    std::optional<JsonReader::Value> identity, deviceID, publicKey, role, envelope, requestID;
    value.members([&](std::string_view key, JsonReader::Value member) {
        // A null member is an absent one, and a repeated member replaces the earlier one.
        const auto present = member.isNull() ? std::nullopt : std::optional(member);
        // Keys that match no branch are ignored. A role of "reader" followed by a role of null
        // ends up absent, so the check below refuses the grant.
        if (key == "identity") {
            identity = present;
        } else if (key == "deviceID") {
            deviceID = present;
        } else if (key == "publicKey") {
            publicKey = present;
        } else if (key == "role") {
            role = present;
        } else if (key == "envelope") {
            envelope = present;
        } else if (key == "requestID") {
            requestID = present;
        }
    });
    // requestID is left out of this test because it is the one optional member.
    if (!identity || !deviceID || !publicKey || !role || !envelope) {
        throw JsonDecodeError();
    }
    const auto roleValue = managedVaultRoleFromRawValue(role->text());
    // An unknown role is a decoding failure; it does not fall back to the struct's default of
    // reader.
    if (!roleValue) {
        throw JsonDecodeError();
    }
    return {
        .identity = identity->bytes(),
        .deviceID = deviceID->text(),
        .publicKey = publicKey->bytes(),
        .role = *roleValue,
        .envelope = envelope->bytes(),
        .requestID = requestID ? std::optional(requestID->bytes()) : std::nullopt,
    };
}

} // namespace tallykeep
