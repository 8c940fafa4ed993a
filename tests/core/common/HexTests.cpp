// Hex: two lower-case digits a byte, in order.
#include <gtest/gtest.h>

#include "common/Hex.h"

namespace tallykeep {
namespace {

TEST(Hex, WritesTwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(Hex::encode({}), "");
    const Bytes bytes { 0x00, 0x01, 0x09, 0x0a, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff };
    EXPECT_EQ(Hex::encode(bytes), "0001090a0f107f80abcdefff");
}

} // namespace
} // namespace tallykeep
