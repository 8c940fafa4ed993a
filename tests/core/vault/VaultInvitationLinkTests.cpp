// Tests of building and strictly reading invitation links.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "VaultErrorCase.h"
#include "errors/VaultError.h"
#include "vault/VaultInvitationLink.h"

using namespace tallykeep;

namespace {

void expectRefused(const std::string& text)
{
    EXPECT_EQ(
        vaultErrorOf([&] { parseVaultInvitationLink(text); }), VaultError::Case::invalidInvite)
        << text;
}

} // namespace

TEST(VaultInvitationLinkTest, ParsesBothRoutesWithSchemeAndHostInAnyCase)
{
    struct Case {
        std::string_view text;
        ParsedVaultInvitationLink expected;
    };
    const Case cases[] = {
        { "tallykeep://invite/#QVI1.abc", { VaultInvitationLink::invite, "QVI1.abc" } },
        { "TALLYKEEP://ICLOUD-INVITE/#QVS1.x+y/z=",
            { VaultInvitationLink::iCloudInvite, "QVS1.x+y/z=" } },
        { "TallyKeep://Invite/#a%2Bb%20c%25", { VaultInvitationLink::invite, "a+b c%" } },
        { "tallykeep://icloud-invite/#a/b?c:d@e",
            { VaultInvitationLink::iCloudInvite, "a/b?c:d@e" } },
        { "tallykeep://invite/#%C3%A9", { VaultInvitationLink::invite, "\u00e9" } },
    };
    for (const Case& item : cases)
        EXPECT_EQ(parseVaultInvitationLink(item.text), item.expected) << item.text;
}

TEST(VaultInvitationLinkTest, RefusesAnythingButTheExactLinkForm)
{
    const std::string texts[] = {
        "",
        "tallykeep://invite#code",
        "tallykeep://invite/x#code",
        "tallykeep://invite//#code",
        "tallykeep://invite/.#code",
        "tallykeep://invite/%2F#code",
        "tallykeep://invite/?#code",
        "tallykeep://invite/?a=b#code",
        "tallykeep://invite:443/#code",
        "tallykeep://invite:/#code",
        "tallykeep://user@invite/#code",
        "tallykeep://user:secret@invite/#code",
        "tallykeep://@invite/#code",
        "tallykeep://invite/#",
        "tallykeep://invite/",
        "tallykeep://invites/#code",
        "tallykeep://invite-x/#code",
        "tallykeep://icloud/#code",
        "tallykeep:///#code",
        "tallykeep:invite/#code",
        "tallykeep:/invite/#code",
        "//invite/#code",
        "otpauth://invite/#code",
        "tallykeep2://invite/#code",
        " tallykeep://invite/#code",
        "tallykeep://invite/#code ",
        "tallykeep://invite/#code\n",
        "tallykeep://invite/#a b",
        "tallykeep://invite/#a#b",
        "tallykeep://invite/#a%zz",
        "tallykeep://invite/#a%2",
        "tallykeep://invite/#%FF",
        "tallykeep://invite/#\u00e9",
    };
    for (const std::string& text : texts)
        expectRefused(text);
}

TEST(VaultInvitationLinkTest, TextsAboveTheSizeLimitAreRefusedUnread)
{
    const std::string prefix = "tallykeep://invite/#";
    const std::string atLimit
        = prefix + std::string(maximumInvitationLinkSize - prefix.size(), 'A');
    EXPECT_EQ(parseVaultInvitationLink(atLimit).code.size(), atLimit.size() - prefix.size());
    expectRefused(atLimit + "A");
}

TEST(VaultInvitationLinkTest, BuiltLinksEncodeTheFragmentAndParseBack)
{
    EXPECT_EQ(url(VaultInvitationLink::invite, "QVI1.a+b/c=?"), "tallykeep://invite/#QVI1.a+b/c=?");
    EXPECT_EQ(url(VaultInvitationLink::iCloudInvite, "a b#%\u00e9"),
        "tallykeep://icloud-invite/#a%20b%23%25%C3%A9");

    const std::string codes[] = {
        "QVI1.eyJ0b2tlbiI6IngrLz0ifQ==",
        "a b#c%d[e]\"<>\\^`{|}",
        "\u00e9\u2713\U0001F511",
        std::string("nul\0and\x7F", 8),
        std::string(2000, '#'),
    };
    for (auto route : { VaultInvitationLink::invite, VaultInvitationLink::iCloudInvite }) {
        for (const std::string& code : codes) {
            const ParsedVaultInvitationLink expected { route, code };
            EXPECT_EQ(parseVaultInvitationLink(url(route, code)), expected) << code;
        }
    }
}

TEST(VaultInvitationLinkTest, EmptyOrNonUTF8CodesGiveNoUsableLink)
{
    expectRefused(url(VaultInvitationLink::invite, ""));
    EXPECT_EQ(vaultErrorOf([] { url(VaultInvitationLink::invite, "\xC3"); }),
        VaultError::Case::invalidInvite)
        << "a link from a code that is not UTF-8";
}
