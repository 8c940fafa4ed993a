// VaultInvitationLink: the program's own invitation links, tallykeep://invite/#<code> for managed
// vaults and tallykeep://icloud-invite/#<code> for shared iCloud vaults. The parser is strict and
// works on the text as written; the code itself is checked by its own parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallykeep {

enum class VaultInvitationLink { invite, iCloudInvite };

// The link's host: "invite", "icloud-invite".
std::string_view rawValue(VaultInvitationLink link);

// The link carrying the code in its fragment, percent-encoded where a fragment needs it. Throws
// VaultError.invalidInvite when the code is not UTF-8.
std::string url(VaultInvitationLink link, std::string_view code);

struct ParsedVaultInvitationLink {
    VaultInvitationLink route = VaultInvitationLink::invite;
    // The percent-decoded fragment; never empty.
    std::string code;

    bool operator==(const ParsedVaultInvitationLink&) const = default;
};

inline constexpr std::size_t maximumInvitationLinkSize = 8192;

// Scheme and host compare without regard to case; everything else must be exactly as built by
// url(). Throws VaultError.invalidInvite.
ParsedVaultInvitationLink parseVaultInvitationLink(std::string_view text);

} // namespace tallykeep
