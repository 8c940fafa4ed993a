// Texts of ManagedInvitationRole.
#include "managed/ManagedInvitationRole.h"

#include "json/Json.h"

namespace tallykeep {

std::string_view rawValue(ManagedInvitationRole role)
{
    switch (role) {
    case ManagedInvitationRole::ownerDevice:
        return "owner_device";
    case ManagedInvitationRole::editor:
        return "editor";
    case ManagedInvitationRole::reader:
        return "reader";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "reader";
}

std::optional<ManagedInvitationRole> managedInvitationRoleFromRawValue(std::string_view text)
{
    // Searching through rawValue keeps reading and writing on one set of texts. A new role must
    // also join allManagedInvitationRoles, or its text is written but not read back.
    for (const auto role : allManagedInvitationRoles) {
        if (rawValue(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

ManagedInvitationRole managedInvitationRoleFromJson(const nlohmann::json& value)
{
    const auto role = managedInvitationRoleFromRawValue(Json::text(value));
    if (!role) {
        throw JsonDecodeError();
    }
    return *role;
}

} // namespace tallykeep
