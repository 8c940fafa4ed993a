// ManagedVaultRole: the role of a member device of a managed vault or a shared iCloud vault. It is
// stored and exchanged as its raw text; any other text is refused.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace tallykeep {

enum class ManagedVaultRole { owner, editor, reader };

// "owner", "editor", "reader".
std::string_view rawValue(ManagedVaultRole role);
// The exact raw texts only.
std::optional<ManagedVaultRole> managedVaultRoleFromRawValue(std::string_view text);
// A JSON text holding a raw value; anything else throws JsonDecodeError.
ManagedVaultRole managedVaultRoleFromJson(const nlohmann::json& value);

} // namespace tallykeep
