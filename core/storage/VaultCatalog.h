// VaultCatalog: the list of the user's vaults, in the order they were added, with the selected
// one. It lives in its own encrypted file beside the vault files and only ever grows.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "common/Uuid.h"

namespace tallykeep {

struct VaultSummary {
    // Its upper-case text names the vault's file and key item.
    Uuid id;
    std::string name;

    // The name compares by canonical equivalence.
    bool operator==(const VaultSummary& other) const;

    nlohmann::json toJson() const;
    // Both keys required; throws JsonDecodeError.
    static VaultSummary fromJson(const nlohmann::json& json);
};

struct VaultCatalog {
    std::int64_t version = 1;
    std::vector<VaultSummary> vaults;
    Uuid selectedID;

    bool operator==(const VaultCatalog&) const = default;

    // Throws VaultError.invalidVault unless the version is 1, there is at least one vault, no two
    // share an id, the selected id is one of them and no name is blank after trimming white
    // space and line breaks.
    void validate() const;

    nlohmann::json toJson() const;
    // Every key required, other keys ignored; checks only the shape; throws JsonDecodeError.
    static VaultCatalog fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
