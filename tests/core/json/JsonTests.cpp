// The JSON codec: exact written bytes, bounded reading, typed field readers and the fixed error.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "vault/CodeEntry.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Checks the Json codec in both directions: the exact bytes it writes, the texts it takes or
// refuses, and the typed readers that pull fields out of a parsed value. Decoding failures have to
// arrive as JsonDecodeError, including those that start as an exception of the nlohmann library
// underneath. This is the one message such an error may carry, with typographic apostrophes
// (U+2019), and the test that feeds in a secret compares against it.
const std::string decodeMessage
    = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

TEST(Json, WriterPinsExactBytes)
{
    // The keys are added out of order on purpose, so that the expected text shows the writer's
    // sorting. The two integer limits would lose digits if they went through a double.
    auto value = nlohmann::json::object();
    value["b"] = "a/b";
    value["a"] = nlohmann::json::array({ 1, -1, nullptr, true, false });
    value["B"] = "\xC3\xA9\n\x01\x1F\"\\\t";
    value["\xC3\xA9"] = std::numeric_limits<std::uint64_t>::max();
    value["c"] = std::numeric_limits<std::int64_t>::min();
    value["d"] = nlohmann::json::object();
    value["e"] = nlohmann::json::array();

    // Keys in byte order: "B" < "a" < ... < "e" < "é"; "/" escaped; "é" left as UTF-8.
    const std::string expected = std::string(R"({"B":")") + "\xC3\xA9"
        + R"(\n\u0001\u001f\"\\\t","a":[1,-1,null,true,false],"b":"a\/b",)"
        + R"("c":-9223372036854775808,"d":{},"e":[],")" + "\xC3\xA9" + R"(":18446744073709551615})";
    EXPECT_EQ(Json::write(value), expected);
    // The second writer returns another string type, so its text is copied into a std::string to
    // compare.
    EXPECT_EQ(std::string(Json::writeSecure(value).c_str()), expected);
    EXPECT_EQ(Json::parse(expected), value);
}

TEST(Json, WriterRefusesInvalidUtf8InTextsAndKeys)
{
    // The byte 0xFF occurs nowhere in valid UTF-8. One value has its bad bytes in a text and the
    // other in a key, as a check of texts alone would miss the key.
    const nlohmann::json badText = { { "uri", "otpauth\xFF" } };
    auto badKey = nlohmann::json::object();
    badKey["\xED\xA0\x80"] = 1; // an encoded surrogate
    for (const auto& value : { badText, badKey }) {
        try {
            Json::write(value);
            // Reached only if write returned; without it a writer that accepts the bytes would
            // pass unnoticed.
            ADD_FAILURE() << "written";
        } catch (const JsonEncodeError& error) {
            EXPECT_EQ(std::string(error.what()).find("otpauth"), std::string::npos);
        }
    }
}

// Every failure carries the one fixed message, whatever the parser or a reader saw.
TEST(Json, DecodeErrorNeverQuotesTheInput)
{
    const std::string secret = "JBFHX9CSUMMI2IFV";
    const std::string uuid = "6BA7B810-9DAD-41D1-80B4-00C04FD430C8";
    // The secret sits where a different step fails each time: bare text, a cut-off object, text
    // after the value, an id that is no UUID, a bad UTF-8 byte, an unknown escape, a number out of
    // range, and an array where text belongs. A message built from the input at any of these steps
    // would show it.
    const std::vector<std::string> inputs = {
        secret,
        R"({"id":")" + uuid + R"(","uri":"otpauth:?secret=)" + secret,
        R"({"id":")" + uuid + R"("} )" + secret,
        R"({"id":")" + secret + R"("})",
        R"({"id":")" + uuid + R"(","uri":")" + secret + "\xFF\"}",
        R"({"id":")" + uuid + R"(","uri":")" + secret + R"(\x"})",
        R"({"id":")" + uuid + R"(","uri":1e999,"s":")" + secret + R"("})",
        R"({"id":")" + uuid + R"(","uri":[")" + secret + R"("]})",
    };
    for (const auto& input : inputs) {
        try {
            Json::decode<CodeEntry>(input);
            ADD_FAILURE() << "decoded: " << input;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.what(), decodeMessage);
        }
    }

    // Stands for a record that uses nlohmann's own at(), which throws the library's out_of_range
    // with the missing key in its message. Json::decode must turn that into a JsonDecodeError.
    struct RecordUsingAt {
        static RecordUsingAt fromJson(const nlohmann::json& json)
        {
            json.at("JBFHX9CSUMMI2IFV");
            return {};
        }
    };
    EXPECT_THROW(Json::decode<RecordUsingAt>("{}"), JsonDecodeError);
}

TEST(Json, ParseBoundsSizeAndDepth)
{
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[')
            + std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_NO_THROW(Json::parse(nested(Json::maxDepth)));
    EXPECT_THROW(Json::parse(nested(Json::maxDepth + 1)), JsonDecodeError);
    // A million open brackets have to end in the ordinary error, not in an exhausted stack.
    EXPECT_THROW(Json::parse(std::string(1'000'000, '[')), JsonDecodeError);
    // Brackets inside texts, also after an escaped quote, are not nesting.
    EXPECT_NO_THROW(Json::parse(R"(["\"[[[)" + std::string(100, '{') + R"("])"));

    // The second argument is the size limit in bytes and is inclusive: "[1]" is exactly 3. The
    // white space after the value counts too, so the same value with a space is 4 bytes and
    // refused.
    EXPECT_NO_THROW(Json::parse("[1]", 3));
    EXPECT_THROW(Json::parse("[1] ", 3), JsonDecodeError);
}

// Only JSON white space may follow the value. The parser underneath stops at a NUL byte as at the
// end of its input, which must not let a value with anything behind it through.
TEST(Json, ParseRefusesAnythingButWhiteSpaceAfterTheValue)
{
    using namespace std::string_literals;
    const std::string body = R"({"revision":1,"ciphertext":""})";
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    // The s suffix keeps the NUL and what follows it in the string. A NUL inside a text is refused
    // as well, since JSON requires control characters to be escaped.
    const Case cases[] = {
        { "white space", body + " \t\r\n", true },
        { "NUL right after the value", body + "\0"s, false },
        { "NUL then text", body + "\0garbage"s, false },
        { "white space, NUL and text", body + " \0{}"s, false },
        { "NUL inside a text", R"({"revision":1,"ciphertext":")" + "\0"s + R"("})", false },
        { "text after the value", body + "x", false },
        { "a second value", body + "{}", false },
    };
    for (const auto& [name, text, accepted] : cases) {
        SCOPED_TRACE(name);
        if (accepted) {
            EXPECT_NO_THROW(Json::parse(text));
        } else {
            EXPECT_THROW(Json::parse(text), JsonDecodeError);
        }
    }
}

TEST(Json, IntegerReadersAreExact)
{
    // An empty optional means that this reader must throw for the text.
    struct Case {
        const char* text;
        std::optional<std::int64_t> asInt64;
        std::optional<std::uint64_t> asUInt64;
    };
    // The values sit on both sides of each range's ends. 1.0 and 1e2 are whole numbers but are
    // written as floating point, and the integer readers refuse them for that form.
    const Case cases[] = {
        { "0", 0, 0 },
        { "-0", 0, 0 },
        { "9223372036854775807", INT64_MAX, 9223372036854775807ULL },
        { "9223372036854775808", std::nullopt, 9223372036854775808ULL },
        { "18446744073709551615", std::nullopt, UINT64_MAX },
        { "18446744073709551616", std::nullopt, std::nullopt },
        { "-1", -1, std::nullopt },
        { "-9223372036854775808", INT64_MIN, std::nullopt },
        { "-9223372036854775809", std::nullopt, std::nullopt },
        { "1.5", std::nullopt, std::nullopt },
        { "1.0", std::nullopt, std::nullopt },
        { "1e2", std::nullopt, std::nullopt },
        { "\"1\"", std::nullopt, std::nullopt },
        { "true", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = Json::parse(c.text);
        if (c.asInt64) {
            EXPECT_EQ(Json::int64(value), *c.asInt64);
        } else {
            EXPECT_THROW(Json::int64(value), JsonDecodeError);
        }
        if (c.asUInt64) {
            EXPECT_EQ(Json::uint64(value), *c.asUInt64);
            // An integer is written back as it was read, except that -0 has become a plain 0.
            EXPECT_EQ(Json::write(value), c.text == std::string("-0") ? "0" : c.text);
        } else {
            EXPECT_THROW(Json::uint64(value), JsonDecodeError);
        }
    }
}

TEST(Json, FieldReadersTreatNullAsAbsentAndCheckTypes)
{
    const auto record = Json::parse(R"({"n":null,"t":"x\/y","i":7,"b":"AAE=","u":"6ba7b810-9dad-)"
                                    R"(41d1-80b4-00c04fd430c8","loose":"AAE","other":{}})");
    // A null and a missing key give the same null pointer, so an optional reader returns nothing
    // for either and a required one throws.
    EXPECT_EQ(Json::field(record, "n"), nullptr);
    EXPECT_EQ(Json::field(record, "missing"), nullptr);
    EXPECT_EQ(Json::optionalText(record, "n"), std::nullopt);
    EXPECT_THROW(Json::requiredText(record, "n"), JsonDecodeError);
    EXPECT_THROW(Json::requiredText(record, "missing"), JsonDecodeError);

    EXPECT_EQ(Json::requiredText(record, "t"), "x/y");
    EXPECT_THROW(Json::requiredText(record, "i"), JsonDecodeError);
    EXPECT_EQ(Json::optionalUInt64(record, "i"), 7U);
    EXPECT_THROW(Json::requiredInt64(record, "t"), JsonDecodeError);

    // "AAE=" is the bytes 00 and 01; the same letters without the padding, under "loose", are
    // refused.
    EXPECT_EQ(Json::requiredBytes(record, "b"), (Bytes { 0x00, 0x01 }));
    EXPECT_THROW(Json::requiredBytes(record, "loose"), JsonDecodeError);
    EXPECT_THROW(Json::requiredBytes(record, "i"), JsonDecodeError);

    // A UUID is read in lower case here and given back in upper case.
    EXPECT_EQ(Json::requiredUuid(record, "u").text(), "6BA7B810-9DAD-41D1-80B4-00C04FD430C8");
    EXPECT_THROW(Json::requiredUuid(record, "t"), JsonDecodeError);

    // Asking a value that is no object for a field is an error, not an absent field.
    EXPECT_THROW(Json::field(Json::parse("[]"), "t"), JsonDecodeError);
    // The record is const, and nlohmann's const operator[] requires the key to exist, so "other"
    // has to stay in the text above.
    EXPECT_THROW(Json::requiredText(record["other"], "t"), JsonDecodeError);
}

} // namespace
} // namespace tallykeep
