// VaultDestination: the raw values of the destinations.
#include "vault/VaultDestination.h"

namespace tallykeep {

// Maps each destination to its fixed text in one switch, and reads a text back by comparing it
// with that same output, so both directions share one table.
std::string_view rawValue(VaultDestination destination)
{
    switch (destination) {
    case VaultDestination::onDevice:
        return "onDevice";
    case VaultDestination::googleCloud:
        return "googleCloud";
    case VaultDestination::cloudKit:
        return "cloudKit";
    }
    // Reached only by a value outside the three enumerators.
    return "onDevice";
}

std::optional<VaultDestination> vaultDestinationFromRawValue(std::string_view text)
{
    for (VaultDestination destination : allVaultDestinations) {
        if (rawValue(destination) == text)
            return destination;
    }
    return std::nullopt;
}

} // namespace tallykeep
