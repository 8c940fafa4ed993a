// Raw texts of ManagedVaultRole.
#include "managed/ManagedVaultRole.h"

#include "json/Json.h"

namespace tallykeep {

// Turns roles into texts and back, with rawValue as the one source of the spellings: the reverse
// lookup compares against it, so a new role needs a case here and a place in the list that lookup
// walks.
std::string_view rawValue(ManagedVaultRole role)
{
    switch (role) {
    case ManagedVaultRole::owner:
        return "owner";
    case ManagedVaultRole::editor:
        return "editor";
    case ManagedVaultRole::reader:
        return "reader";
    }
    return "reader";
}

std::optional<ManagedVaultRole> managedVaultRoleFromRawValue(std::string_view text)
{
    for (auto role :
        { ManagedVaultRole::owner, ManagedVaultRole::editor, ManagedVaultRole::reader }) {
        // The comparison is byte for byte, so "Owner" or " owner" matches no role.
        if (rawValue(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

ManagedVaultRole managedVaultRoleFromJson(const nlohmann::json& value)
{
    const auto role = managedVaultRoleFromRawValue(Json::text(value));
    if (!role) {
        throw JsonDecodeError();
    }
    return *role;
}

} // namespace tallykeep
