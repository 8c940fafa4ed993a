// ManagedInvitation: an invitation to a managed vault, its vault id and one-time token, written
// as the code "QVI-" vault id "." token, alone or as the fragment of an "invite" link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallykeep {

struct ManagedInvitation {
    static constexpr std::string_view codePrefix = "QVI-";
    // Pasted or opened text longer than this, after trimming, is refused unread.
    static constexpr std::size_t maximumTextSize = 160;

    // ManagedKeyEncoding texts of 32 bytes each.
    std::string vaultID;
    std::string token;

    bool operator==(const ManagedInvitation&) const = default;

    // "QVI-", the vault id, "." and the token.
    std::string code() const;

    // A code or an "invite" link carrying one, with white space and line breaks around it.
    // Throws VaultError.invalidInvite.
    static ManagedInvitation parse(std::string_view text);
    // A fresh token for that vault; VaultError.invalidInvite when the id does not decode, and the
    // random source's error.
    static ManagedInvitation make(std::string_view vaultID);
};

} // namespace tallykeep
