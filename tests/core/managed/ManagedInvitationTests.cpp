// Invitation codes "QVI-" alone and inside "invite" links, and the invitation roles.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VaultErrorCase.h"
#include "errors/VaultError.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedKeyEncoding.h"

namespace tallykeep {
namespace {

// Checks the invitation code, which joins a vault id and a token, and the role an invitation
// grants. The vault id, token and code below are shared by the tests: parsing must turn accepted
// spellings back into the same invitation and reject the rest with invalidInvite, while make must
// produce codes that parse again. The role test pins the stored texts and the display order.
const std::string vaultID = ManagedKeyEncoding::encode(Bytes(32, 0x11));
// 0xFB 0xFF... is "-_" in base64url and "+/" in the standard alphabet.
const std::string token = [] {
    Bytes bytes(32, 0xFF);
    bytes[0] = 0xFB;
    return ManagedKeyEncoding::encode(bytes);
}();
const ManagedInvitation invitation { vaultID, token };
const std::string code = "QVI-" + vaultID + "." + token;

TEST(ManagedInvitation, ReadsTheCodeAloneOrInAnInviteLink)
{
    EXPECT_EQ(invitation.code(), code);
    // Four characters of prefix, 43 of vault id, one dot and 43 of token.
    EXPECT_EQ(code.size(), 91U);
    // Surrounding white space is dropped, including the ideographic space U+3000 and runs far
    // longer than the code itself. In a link the scheme and host may be in either case, but the
    // code after "#" must be exact.
    const std::string accepted[] = {
        code,
        "  \t" + code + "\n",
        "\u3000" + code + "\r\n",
        std::string(200, ' ') + code + std::string(200, '\n'),
        "tallykeep://invite/#" + code,
        "TallyKeep://INVITE/#" + code,
        " tallykeep://invite/#" + code + "\n",
    };
    for (const std::string& text : accepted) {
        EXPECT_EQ(ManagedInvitation::parse(text), invitation) << text;
    }
}

TEST(ManagedInvitation, RefusesAnythingButOneCanonicalIdAndToken)
{
    std::string paddedToken = token + "=";
    std::string standardToken = token;
    // The token's first byte 0xFB starts with the bits 111110, which is 62: "-" in the URL-safe
    // alphabet and "+" in the standard one. Both spell the same bytes, but only the first is
    // accepted.
    standardToken[0] = '+';
    // Each text departs from a good code in some small way: inner white space, a lower-case or
    // altered prefix, a missing, doubled or extra dot, a part that is not exactly 43 canonical
    // characters, or a link of another shape.
    const std::string texts[] = {
        "QVI-" + vaultID + " ." + token,
        "QVI-" + vaultID.substr(0, 20) + " " + vaultID.substr(20) + "." + token,
        "qvi-" + vaultID + "." + token,
        "QVI " + vaultID + "." + token,
        "QVI-" + vaultID + token,
        "QVI-" + vaultID + "." + token + ".",
        "QVI-" + vaultID + ".." + token,
        "QVI-." + vaultID + "." + token,
        "QVI-" + vaultID + "." + paddedToken,
        "QVI-" + vaultID + "." + standardToken,
        "QVI-" + vaultID + "." + token.substr(1),
        "QVI-" + vaultID.substr(1) + "." + token,
        // 160 bytes after trimming, read and refused; 161 refused unread.
        code + std::string(69, 'x'),
        code + std::string(70, 'x'),
        "tallykeep://icloud-invite/#" + code,
        "tallykeep://invite/#" + vaultID + "." + token,
        "tallykeep://invite/#qvi-" + vaultID + "." + token,
        "tallykeep://invite/?#" + code,
        "https://invite/#" + code,
        "",
        " \n ",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(
            vaultErrorOf([&] { ManagedInvitation::parse(text); }), VaultError::Case::invalidInvite)
            << text;
    }
}

TEST(ManagedInvitation, MakesAFreshTokenForAValidVault)
{
    std::set<std::string> tokens;
    for (int round = 0; round < 3; ++round) {
        const ManagedInvitation made = ManagedInvitation::make(vaultID);
        EXPECT_EQ(made.vaultID, vaultID);
        EXPECT_EQ(made.token.size(), 43U);
        // The made code goes back through the parser, so writing and reading cannot drift apart.
        EXPECT_EQ(ManagedInvitation::parse(made.code()), made);
        tokens.insert(made.token);
    }
    // A set drops duplicates, so three entries mean that each call drew a different token.
    EXPECT_EQ(tokens.size(), 3U);
    // One character short, padded, and empty: make checks the vault id before it builds an
    // invitation around it.
    for (const std::string& invalid : { vaultID.substr(1), vaultID + "=", std::string() }) {
        EXPECT_THROW(ManagedInvitation::make(invalid), VaultError) << invalid;
    }
}

TEST(ManagedInvitationRole, ReadsExactlyItsThreeTextsInPickerOrder)
{
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(allManagedInvitationRoles,
        (std::array { ManagedInvitationRole::ownerDevice, ManagedInvitationRole::editor,
            ManagedInvitationRole::reader }));
    EXPECT_EQ(rawValue(ManagedInvitationRole::ownerDevice), "owner_device");
    EXPECT_EQ(rawValue(ManagedInvitationRole::editor), "editor");
    EXPECT_EQ(rawValue(ManagedInvitationRole::reader), "reader");
    for (const auto role : allManagedInvitationRoles) {
        EXPECT_EQ(managedInvitationRoleFromRawValue(rawValue(role)), role);
    }
    // Matching is exact, with no trimming or case folding. "owner" is a member role's text, not an
    // invitation role's, and "ownerDevice" is the C++ spelling, not the stored one.
    for (const char* text : { "owner", "ownerDevice", "Editor", "reader ", "" }) {
        EXPECT_EQ(managedInvitationRoleFromRawValue(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace tallykeep
