// Checks on share tickets.
#include "cloudkit/CloudKitShareTicket.h"

#include <algorithm>

namespace tallykeep {

bool CloudKitShareTicket::validVaultID(std::string_view vaultID)
{
    constexpr std::string_view prefix = "vault-";
    constexpr std::size_t digitCount = 64;
    if (vaultID.size() != prefix.size() + digitCount || !vaultID.starts_with(prefix)) {
        return false;
    }
    return std::all_of(vaultID.begin() + prefix.size(), vaultID.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace tallykeep
