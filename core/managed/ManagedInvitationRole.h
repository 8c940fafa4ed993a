// ManagedInvitationRole: what an invitation to a managed vault grants, exchanged as its text; any
// other text is refused.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace tallykeep {

enum class ManagedInvitationRole { ownerDevice, editor, reader };

// In the order pickers list them.
inline constexpr std::array<ManagedInvitationRole, 3> allManagedInvitationRoles {
    ManagedInvitationRole::ownerDevice, ManagedInvitationRole::editor, ManagedInvitationRole::reader
};

// "owner_device", "editor", "reader".
std::string_view rawValue(ManagedInvitationRole role);
// The exact texts only.
std::optional<ManagedInvitationRole> managedInvitationRoleFromRawValue(std::string_view text);
// A JSON text holding one of the texts; anything else throws JsonDecodeError.
ManagedInvitationRole managedInvitationRoleFromJson(const nlohmann::json& value);

} // namespace tallykeep
