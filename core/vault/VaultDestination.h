// VaultDestination: where a vault is kept and synced. The raw values are written into vault files
// and catalogs, so they never change.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tallykeep {

enum class VaultDestination { onDevice, googleCloud, cloudKit };

// The order in which the destinations are offered.
inline constexpr std::array<VaultDestination, 3> allVaultDestinations { VaultDestination::onDevice,
    VaultDestination::googleCloud, VaultDestination::cloudKit };

// "onDevice", "googleCloud", "cloudKit".
std::string_view rawValue(VaultDestination destination);
// The exact raw texts only.
std::optional<VaultDestination> vaultDestinationFromRawValue(std::string_view text);

} // namespace tallykeep
