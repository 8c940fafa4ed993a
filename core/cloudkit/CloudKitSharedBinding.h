// CloudKitSharedBinding: a participant's link to another person's shared iCloud vault, kept in
// the vault file: the zone (vault id and owner), the owner's manifest signing key, the highest
// manifest generation verified so far and the participant's role.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {

struct CloudKitSharedBinding {
    std::string vaultID;
    std::string ownerRecordName;
    Bytes ownerPublicKey;
    std::uint64_t generation = 0;
    ManagedVaultRole role = ManagedVaultRole::reader;

    // Texts compare by canonical equivalence, the rest exactly.
    bool operator==(const CloudKitSharedBinding& other) const;

    // Throws VaultError.invalidVault unless the vault id is a zone name, the owner record name is
    // not empty, the key has 32 bytes, the generation is 1 to 2^63 - 1 and the role is not owner.
    void validate() const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitSharedBinding fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
