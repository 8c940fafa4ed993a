// The catalog's rules and JSON form.
#include "storage/VaultCatalog.h"

#include <algorithm>
#include <set>

#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {

// Compares, checks and converts the catalog and its summaries. Each toJson and fromJson pair uses
// the same keys, and the catalog's pair hands every vault to the summary's. Parsing accepts a
// catalog that breaks the rules, so VaultCatalogStore::read calls validate on the parsed one
// before returning it.
bool VaultSummary::operator==(const VaultSummary& other) const
{
    return id == other.id && UnicodeText::canonicallyEqual(name, other.name);
}

nlohmann::json VaultSummary::toJson() const
{
    return { { "id", id.text() }, { "name", name } };
}

VaultSummary VaultSummary::fromJson(const nlohmann::json& json)
{
    return {
        .id = Json::requiredUuid(json, "id"),
        .name = Json::requiredText(json, "name"),
    };
}

void VaultCatalog::validate() const
{
    std::set<Uuid> ids;
    bool valid = version == 1 && !vaults.empty();
    for (const auto& vault : vaults) {
        // insert reports false for an id already in the set, which catches duplicates. After the
        // first failure && skips the later inserts and ids stays incomplete, but the check below
        // then fails on valid alone.
        valid = valid && ids.insert(vault.id).second
            && !UnicodeText::trimWhitespaceAndNewlines(vault.name).empty();
    }
    if (!valid || !ids.contains(selectedID)) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

nlohmann::json VaultCatalog::toJson() const
{
    auto list = nlohmann::json::array();
    for (const auto& vault : vaults) {
        list.push_back(vault.toJson());
    }
    return { { "version", version }, { "vaults", std::move(list) },
        { "selectedID", selectedID.text() } };
}

VaultCatalog VaultCatalog::fromJson(const nlohmann::json& json)
{
    VaultCatalog catalog {
        .version = Json::requiredInt64(json, "version"),
        .vaults = {},
        .selectedID = Json::requiredUuid(json, "selectedID"),
    };
    for (const auto& vault : Json::array(Json::requiredField(json, "vaults"))) {
        catalog.vaults.push_back(VaultSummary::fromJson(vault));
    }
    return catalog;
}

} // namespace tallykeep
