// The reader of hot records takes exactly the texts the tree reader takes, and reads the same
// values from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloudkit/CloudKitShareManifest.h"
#include "json/Json.h"
#include "json/JsonReader.h"

namespace tallykeep {
namespace {

// Runs two JSON readers over the same texts and requires them to agree, with the tree reader as
// the reference. The first test compares only whether a text is taken, through this function and
// readerAccepts. The second decodes a share manifest both ways and compares the values, or
// requires a JsonDecodeError from the direct reader when the tree refuses. The tables therefore
// state no expected results.
bool treeAccepts(std::string_view text)
{
    try {
        Json::parse(text);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

// Only the constructor runs, so a Document has to check the entire text up front and not wait
// until a value is asked for.
bool readerAccepts(std::string_view text)
{
    try {
        JsonReader::Document document(text);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

TEST(JsonReader, AcceptsExactlyWhatTheTreeReaderAccepts)
{
    using namespace std::string_literals;
    // 64 levels and 65, one on each side of the depth limit.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    // Numbers that are no 64-bit integer are doubles to the tree reader, which refuses one
    // beyond a double's range and takes one that only rounds to zero.
    const std::string digits400 = "1" + std::string(400, '0');
    // Used for 0.00...01e+1, which is 1e-400 and rounds to zero. Its counterpart is 0.000001e+315,
    // which is 1e309 and too large, so digits and exponent have to be weighed together. The texts
    // with a NUL need the s suffix, as a plain literal would end at the NUL.
    const std::string zeros400 = std::string(400, '0');
    const std::vector<std::string> texts = {
        "[1e308]",
        "[-1.7976931348623157e308]",
        "[1e-999]",
        "[0." + zeros400 + "1e+0000000001]",
        "[1e-00000000000000000400]",
        "[123456789012345678901234567890]",
        "[1e309]",
        "[-1e999]",
        "[1.8e308]",
        "[" + digits400 + "]",
        "[-" + digits400 + ".5]",
        "[0.000001e+0000000000315]",
        "[1e+00000000000000000400]",
        "{\"a\":1}\0"s,
        "{\"a\":1}\0garbage"s,
        "{\"a\":\"\0\"}"s,
        R"({})",
        " \t\r\n{ \"a\" : [ 1 , -0 , 2.5e-3 , true , false , null ] }\n",
        "\xEF\xBB\xBF{\"a\":1}",
        R"({"a":"\u0041\ud83d\ude00\/\"\\\b\f\n\r\t"})",
        "{\"a\":\"\xC3\xA9\xF0\x9F\x98\x80\"}",
        R"({"a":1,"a":{"b":[]}})",
        deep,
        R"("text")",
        R"(12)",
        tooDeep,
        R"({"a":1,})",
        R"([1,])",
        R"({"a" 1})",
        R"({a:1})",
        R"({'a':1})",
        R"([01])",
        R"([1.])",
        R"([.5])",
        R"([1e])",
        R"([-])",
        R"([NaN])",
        R"(["\ud83d"])",
        R"(["\ude00"])",
        R"(["\x"])",
        "[\"a\tb\"]",
        "[\"\xC3\"]",
        "[\"\xED\xA0\x80\"]",
        R"({"a":1} x)",
        R"({"a":1)",
        R"(["a)",
        R"([tru])",
        "",
        "   ",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(readerAccepts(text), treeAccepts(text)) << text;
    }
}

TEST(JsonReader, ReadsAManifestAsTheTreeReaderDoes)
{
    const std::string vaultID = "vault-" + std::string(64, 'a');
    // Has an escaped slash inside Base64, a null for requestID and an unknown key with nested
    // values, which the direct reader must step over to find the end of the grant.
    const std::string grant = R"({"identity":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
                              R"("deviceID":"x","publicKey":"\/\/8=","role":"reader",)"
                              R"("envelope":"AQ==","requestID":null,"extra":[{"y":1}]})";
    // Repeated keys are here because the tree keeps the last one: epoch 1 and then 2 reads as 2,
    // and an empty grants list followed by one with a grant reads as the latter. A direct reader
    // meets both and must not add them up or keep the first.
    const std::vector<std::string> texts = {
        R"({"vaultID":")" + vaultID + R"(","epoch":1,"generation":-0,"grants":[)" + grant + "]}",
        R"({"grants":[],"epoch":1,"epoch":2,"generation":3,"vaultID":"\u0076"})",
        R"({"vaultID":"v","epoch":"1","generation":3,"grants":[]})",
        R"({"vaultID":"v","epoch":1.0,"generation":3,"grants":[]})",
        R"({"vaultID":"v","epoch":-1,"generation":3,"grants":[]})",
        R"({"vaultID":"v","epoch":18446744073709551616,"generation":3,"grants":[]})",
        R"({"vaultID":"v","epoch":1,"generation":3,"grants":null})",
        R"({"vaultID":"v","epoch":1,"generation":3,"grants":{}})",
        R"({"vaultID":"v","epoch":1,"generation":3,"grants":[{"role":"owner"}]})",
        R"({"vaultID":"v","epoch":1,"generation":3,"grants":[)" + grant + "," + grant + "]}",
        R"({"vaultID":"v","epoch":1,"generation":3,"grants":[],"grants":[)" + grant + "]}",
    };
    for (const auto& text : texts) {
        std::optional<CloudKitShareManifest> tree;
        try {
            tree = Json::decode<CloudKitShareManifest>(text);
        } catch (const JsonDecodeError&) {
        }
        // The tree's result decides which check applies, so a new text needs no expected value
        // beside it.
        if (tree) {
            EXPECT_EQ(CloudKitShareManifest::read(text), *tree) << text;
        } else {
            EXPECT_THROW(CloudKitShareManifest::read(text), JsonDecodeError) << text;
        }
    }
}

} // namespace
} // namespace tallykeep
