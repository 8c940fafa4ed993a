// UUID text: the one upper-case spelling written, either case read, byte order as text order.
#include <gtest/gtest.h>

#include <set>

#include "common/Uuid.h"

namespace tallykeep {
namespace {

TEST(UuidText, ReadsEitherCaseAndWritesUpperCase)
{
    const auto upper = Uuid::parse("6BA7B810-9DAD-41D1-80B4-00C04FD430C8");
    ASSERT_TRUE(upper);
    // The first and last bytes show that bytes are stored in the order of the text, which the
    // ordering test below relies on.
    EXPECT_EQ(upper->bytes[0], 0x6B);
    EXPECT_EQ(upper->bytes[15], 0xC8);
    EXPECT_EQ(Uuid::parse("6ba7b810-9dad-41d1-80b4-00c04fd430c8"), upper);
    EXPECT_EQ(Uuid::parse("6ba7B810-9DAD-41d1-80B4-00c04FD430c8"), upper);
    EXPECT_EQ(upper->text(), "6BA7B810-9DAD-41D1-80B4-00C04FD430C8");
}

TEST(UuidText, RejectsEveryOtherForm)
{
    // Some rows keep the right length of 36, so a length check alone would not do: a hyphen one
    // place late, a "G", a "+" for a hyphen and a leading space.
    for (const char* text : {
             "",
             "6BA7B8109DAD41D180B400C04FD430C8",
             "{6BA7B810-9DAD-41D1-80B4-00C04FD430C8}",
             "6BA7B810-9DAD-41D1-80B4-00C04FD430C",
             "6BA7B810-9DAD-41D1-80B4-00C04FD430C80",
             "6BA7B8109-DAD-41D1-80B4-00C04FD430C8",
             "6BA7B810-9DAD-41D1-80B4-00C04FD430CG",
             "6BA7B810-9DAD-41D1-80B4+00C04FD430C8",
             " BA7B810-9DAD-41D1-80B4-00C04FD430C8",
         }) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(UuidText, TextOrderIsByteOrder)
{
    const char* ascending[] = {
        "00000000-0000-0000-0000-000000000000",
        "00000000-0000-0000-0000-000000000009",
        "00000000-0000-0000-0000-00000000000A",
        "00000000-0000-0000-0000-0000000000F0",
        "0000000F-0000-0000-0000-000000000000",
        "A0000000-0000-0000-0000-000000000000",
    };
    // Comparing neighbours is enough, as the list ascends. The step from 9 to A works in text too,
    // because digits come before upper-case letters in ASCII.
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LT(*Uuid::parse(ascending[i - 1]), *Uuid::parse(ascending[i])) << ascending[i];
    }
}

TEST(UuidText, RandomIsVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const auto uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        // The top two bits of byte 8 must be 10, the RFC variant, so the byte lies between 0x80
        // and 0xBF.
        EXPECT_EQ(uuid.bytes[8] & 0xC0, 0x80);
        EXPECT_EQ(Uuid::parse(uuid.text()), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64U);
}

} // namespace
} // namespace tallykeep
