// CloudKitShareManifest: who may read a shared iCloud vault: its vault id, the epoch of the
// current share key, a generation that grows with every change, and one grant per admitted
// device. The owner signs it (SignedCloudKitShareManifest); each participant verifies it and
// opens its own grant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudkit/CloudKitShareGrant.h"

namespace tallykeep {

struct ManagedDevice;

struct CloudKitShareManifest {
    // What a participant's grant gives it.
    struct GrantedKey {
        // The share key of the manifest's epoch; 32 bytes.
        Bytes key;
        ManagedVaultRole role = ManagedVaultRole::reader;
    };

    static constexpr std::size_t maximumGrants = 64;
    // Both counters are unsigned 64-bit, but only values up to 2^63 - 1 are valid.
    static constexpr std::uint64_t maximumCounter = 0x7FFF'FFFF'FFFF'FFFF;

    // The vault id, which is also its CloudKit zone name.
    std::string vaultID;
    std::uint64_t epoch = 0;
    std::uint64_t generation = 0;
    // The owner keeps them sorted by device id; readers accept any order.
    std::vector<CloudKitShareGrant> grants;

    bool operator==(const CloudKitShareManifest&) const = default;

    // In this order: the vault id is the given one, 1 <= epoch <= generation <= 2^63 - 1, at most
    // 64 grants, no device id twice, every grant valid. Throws VaultError.invalidVault.
    void validate(std::string_view expectedVaultID) const;

    // Opens this device's grant: the first grant, in stored order, of this device's id and the
    // identity of the app account (uid) and iCloud account. With a request id, that grant must
    // carry it (else VaultError.inviteUnavailable). No such grant is
    // VaultError.deviceAccessDenied, what a revoked device or another account sees. An absent or
    // empty account is VaultError.signInRequired; the envelope's own failures pass on
    // (VaultError.invalidVault for its size, the key library's HPKEError when it does not open).
    GrantedKey key(const ManagedDevice& device, const std::optional<std::string>& uid,
        const std::optional<std::string>& providerAccountID,
        const std::optional<Bytes>& requestID = std::nullopt) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareManifest fromJson(const nlohmann::json& json);
    // The same from JSON text, read without building a tree: verifying a signed manifest reads
    // its payload on every read of a shared vault. Takes exactly what Json::decode takes.
    static CloudKitShareManifest read(std::string_view json);
};

} // namespace tallykeep
