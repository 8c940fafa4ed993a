// The 43-character text form of 32-byte identifiers, and the raw texts of member roles.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {
namespace {

// Pins the one-to-one text form of 32-byte identifiers and the raw texts of the vault roles. Bytes
// go through encode to 43 unpadded URL-safe characters, and decode accepts only what encode would
// write, so two different texts cannot name the same identifier. The role test applies the same
// strictness to the texts of the member roles.
TEST(ManagedKeyEncoding, DecodesOnlyTheTextEncodeWrites)
{
    const std::string zeros(43, 'A');
    EXPECT_EQ(ManagedKeyEncoding::decode(zeros), Bytes(32, 0));

    // 0xFB 0xFF ... gives "+" and "/" in the standard alphabet, so the URL-safe form is the one
    // spelling that may decode.
    Bytes highBits(32, 0xFF);
    highBits[0] = 0xFB;
    const auto canonical = ManagedKeyEncoding::encode(highBits);
    // The final "8" holds the last four one-bits followed by two zero bits: 111100 is 60, which is
    // "8". Those two zeros are the spare bits that decode insists on.
    ASSERT_EQ(canonical, "-_________________________________________8");
    EXPECT_EQ(ManagedKeyEncoding::decode(canonical), highBits);

    const std::vector<std::string> refused = {
        std::string(42, 'A') + "B", // spare low bits set
        "+" + canonical.substr(1),
        "-/" + canonical.substr(2),
        std::string(42, 'A') + "A=",
        std::string(42, 'A'),
        std::string(44, 'A'),
        std::string(42, 'A') + " ",
        "",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(ManagedKeyEncoding::decode(text)) << text;
    }
}

TEST(ManagedKeyEncoding, EncodesEveryByteValueInFortyThreeUrlSafeCharacters)
{
    // A step of 7 shares no factor with the 8 in the formula below, so the shifts reach all
    // remainders by 8, and together the arrays contain all 256 byte values.
    for (int shift = 0; shift < 256; shift += 7) {
        Bytes bytes(32);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The cast keeps the low eight bits: index 31 with shift 252 gives 500, stored as 244.
            bytes[i] = static_cast<std::uint8_t>(i * 8 + shift);
        }
        const auto text = ManagedKeyEncoding::encode(bytes);
        EXPECT_EQ(text.size(), 43u);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        EXPECT_EQ(ManagedKeyEncoding::decode(text), bytes);
    }
}

TEST(ManagedVaultRole, ReadsExactlyItsThreeRawTexts)
{
    for (auto role :
        { ManagedVaultRole::owner, ManagedVaultRole::editor, ManagedVaultRole::reader }) {
        EXPECT_EQ(managedVaultRoleFromRawValue(rawValue(role)), role);
    }
    EXPECT_EQ(rawValue(ManagedVaultRole::owner), "owner");
    EXPECT_EQ(rawValue(ManagedVaultRole::editor), "editor");
    EXPECT_EQ(rawValue(ManagedVaultRole::reader), "reader");
    // "owner_device" is valid as an invitation role but not here; the two sets of texts are read
    // by separate functions.
    for (const char* text : { "Owner", "owner_device", " reader", "" }) {
        EXPECT_FALSE(managedVaultRoleFromRawValue(text)) << text;
    }
}

} // namespace
} // namespace tallykeep
