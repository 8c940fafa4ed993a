// CloudKitShareGrant: one device's access to a shared iCloud vault: the share key of the current
// epoch in a key envelope addressed to the device, the device's role, and the digest of the
// person (app account and iCloud account) the device belongs to.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "common/Bytes.h"
#include "crypto/SHA256.h"
#include "managed/ManagedVaultRole.h"
#include "json/JsonReader.h"

namespace tallykeep {

struct CloudKitShareGrant {
    // identityDigest of the member who owns the device; 32 bytes.
    Bytes identity;
    // ManagedKeyEncoding of the SHA-256 digest of publicKey.
    std::string deviceID;
    // Raw X25519 public key; 32 bytes.
    Bytes publicKey;
    // editor or reader, never owner.
    ManagedVaultRole role = ManagedVaultRole::reader;
    // The share key sealed to the device for the manifest's vault id and epoch; 80 bytes.
    Bytes envelope;
    // The id of the share request whose approval made or last confirmed the grant; 32 bytes.
    std::optional<Bytes> requestID;

    bool operator==(const CloudKitShareGrant&) const = default;

    // SHA-256 of the compact JSON array [label, uid, providerAccountID], in which only '"', '\'
    // and '/' are escaped and every other character stands as its UTF-8 bytes. Throws
    // VaultError.signInRequired when either account is absent or empty.
    static Bytes identityDigest(
        const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID);

    // The checks of a manifest on each grant: field sizes, the device id of the key, the role.
    // A manifest checks all its grants with one digester.
    bool isValid(SHA256::Digester& digester) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareGrant fromJson(const nlohmann::json& json);
    // The same, from a value of JsonReader.
    static CloudKitShareGrant read(JsonReader::Value value);
};

} // namespace tallykeep
