// ManagedInvitation: an invitation to a managed vault, its vault id and one-time token, written
// as "QVI-" vault id "." token.
#pragma once

#include <string>
#include <string_view>

namespace tallykeep {

struct ManagedInvitation {
    // ManagedKeyEncoding texts of 32 bytes each.
    std::string vaultID;
    std::string token;

    bool operator==(const ManagedInvitation&) const = default;

    // Not built yet: throws VaultError.syncUnavailable.
    static ManagedInvitation parse(std::string_view text);
};

} // namespace tallykeep
