// Base32: RFC 4648 vectors, what the decoder skips and refuses, and the lengths it accepts.
#include <gtest/gtest.h>

#include <random>

#include "otp/Base32.h"

using namespace tallykeep;

namespace {

Bytes bytes(std::string_view text)
{
    return bytesOf(text);
}

} // namespace

TEST(Base32, EncodesAndDecodesTheRfc4648Vectors)
{
    // One to five bytes cover each possible tail of a 5-byte group, and six start a second group.
    const struct {
        std::string_view data;
        std::string_view padded;
    } vectors[] = {
        { "", "" },
        { "f", "MY======" },
        { "fo", "MZXQ====" },
        { "foo", "MZXW6===" },
        { "foob", "MZXW6YQ=" },
        { "fooba", "MZXW6YTB" },
        { "foobar", "MZXW6YTBOI======" },
    };
    for (const auto& vector : vectors) {
        const std::string padded(vector.padded);
        // Without padding, find gives npos and substr then returns the whole text, as for "fooba"
        // and the empty vector.
        const auto unpadded = padded.substr(0, padded.find('='));
        EXPECT_EQ(Base32::encode(viewOf(vector.data), true), padded);
        EXPECT_EQ(Base32::encode(viewOf(vector.data), false), unpadded);
        EXPECT_EQ(Base32::decode(padded), bytes(vector.data)) << padded;
        EXPECT_EQ(Base32::decode(unpadded), bytes(vector.data)) << unpadded;
    }
}

TEST(Base32, DecoderIgnoresCaseAndSkippedCharactersAnywhere)
{
    // An '=' is skipped even between data characters, as in "JB=SWY3DP"; it doesn't end the text.
    for (const std::string_view text : { "JBSWY3DP", "jbswy3dp", "JbSwY3dP", "JBSW-Y3DP",
             "JBSW Y3DP", "JBSWY3DP========", "JB=SWY3DP", "\tJBSW\r\nY3DP\n" }) {
        EXPECT_EQ(Base32::decode(text), bytes("Hello")) << text;
    }
}

TEST(Base32, DecoderGivesEmptyBytesForTextWithoutData)
{
    for (const std::string_view text : { "", "====", " - - ", "\r\n\t" }) {
        const auto decoded = Base32::decode(text);
        // Empty bytes are a valid result and differ from nullopt, which means refusal, so presence
        // is checked before the size.
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_TRUE(decoded->empty());
    }
}

TEST(Base32, DecoderAcceptsOnlyLengthsOfWholeBytes)
{
    // n characters carry 5n bits. A rest of five or more bits means a whole character was
    // superfluous: 3 characters give 15 bits, one byte and 7 left, and are refused, while 7 give
    // 35 bits, four bytes and 3 left.
    const struct {
        std::string_view text;
        std::optional<std::size_t> size;
    } cases[] = {
        { "A", std::nullopt },
        { "AB", 1 },
        { "ABC", std::nullopt },
        { "ABCD", 2 },
        { "ABCDE", 3 },
        { "ABCDEF", std::nullopt },
        { "ABCDEFG", 4 },
        { "ABCDEFGHA", std::nullopt },
    };
    for (const auto& testCase : cases) {
        const auto decoded = Base32::decode(testCase.text);
        ASSERT_EQ(decoded.has_value(), testCase.size.has_value()) << testCase.text;
        if (decoded) {
            EXPECT_EQ(decoded->size(), *testCase.size) << testCase.text;
        }
    }
}

TEST(Base32, DecoderDropsLeftoverBitsWhateverTheirValue)
{
    // "AB" is 00000 00001: the first eight bits make 0x00 and the last two, 01, are dropped. The
    // managed recovery key parser is stricter and refuses such spare bits.
    EXPECT_EQ(Base32::decode("AA"), Bytes { 0x00 });
    EXPECT_EQ(Base32::decode("AB"), Bytes { 0x00 });
    EXPECT_EQ(Base32::decode("77"), Bytes { 0xFF });
}

TEST(Base32, DecoderRejectsCharactersOutsideTheAlphabet)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal with the embedded NUL. As a plain C string it
    // would end after "JBSW", which decodes.
    for (const auto text :
        { "JBSWY3D0"sv, "JBSWY3D1"sv, "JBSWY3D8"sv, "JBSWY3D9"sv, "JBSW+Y3DP"sv, "JBSW/Y3DP"sv,
            "JBSW_Y3DP"sv, "JBSWY3D\xC3\x9F"sv, "JBSW\xC2\xA0Y3DP"sv, "JBSW\0Y3DP"sv }) {
        EXPECT_FALSE(Base32::decode(text).has_value()) << text;
    }
}

TEST(Base32, EncoderWritesUpperCaseAndPadsOnlyWhenAsked)
{
    EXPECT_EQ(Base32::encode(viewOf("Hello"), false), "JBSWY3DP");
    // Five bytes fill all eight characters, so there is nothing to pad.
    EXPECT_EQ(Base32::encode(viewOf("Hello"), true), "JBSWY3DP");
    const Bytes zero { 0x00 };
    const Bytes full { 0xFF };
    EXPECT_EQ(Base32::encode(zero, false), "AA");
    EXPECT_EQ(Base32::encode(zero, true), "AA======");
    // 0xFF is 11111 111, filled up with zeros to 11100, hence '7' and '4'. Decoding "77" gives the
    // same byte, so text and bytes don't map one to one.
    EXPECT_EQ(Base32::encode(full, false), "74");
    EXPECT_EQ(Base32::encode(Bytes {}, true), "");
}

TEST(Base32, DecodingTheEncodingGivesTheBytesBack)
{
    // The fixed seed makes the generator produce the same data on each run, so a failing length
    // can be reproduced.
    std::mt19937 random(4648);
    // Up to 41 passes through each remainder modulo 5 several times, ending one byte into the
    // ninth group.
    for (std::size_t length = 0; length <= 41; ++length) {
        Bytes data(length);
        for (auto& byte : data) {
            byte = static_cast<std::uint8_t>(random());
        }
        EXPECT_EQ(Base32::decode(Base32::encode(data, false)), data) << length;
        EXPECT_EQ(Base32::decode(Base32::encode(data, true)), data) << length;
    }
}
