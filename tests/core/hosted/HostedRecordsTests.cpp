// The Qt-free readers of the hosted service's and the identity platform's replies: what shapes
// they accept, what they refuse, and how a lifetime in seconds is read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/CloudAccountRecords.h"
#include "hosted/VaultSnapshotJson.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Decodes JSON replies and saved records and checks both the values read and the texts refused.
// The refusal tables go through decodes, which turns a JsonDecodeError into false. The account
// records are tested on replies with missing, mistyped and surplus keys, and the vault snapshot is
// also compared with the general Json codec, whose verdict its own decoder has to match. This
// limit is the size bound handed to the decoders of the account replies.
constexpr std::size_t limit = 64 * 1024;

// Only JsonDecodeError counts as a refusal. Any other exception leaves this function and fails the
// test, so a decoder cannot pass by throwing something else.
template <class Read> bool decodes(Read read)
{
    try {
        read();
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

TEST(CloudAccountRecords, RepliesNeedEveryListedKeyAsTextAndIgnoreTheRest)
{
    const auto signIn = CloudAccountSignInResponse::decode(
        R"({"kind":"k","localId":"u","idToken":"i","refreshToken":"r","expiresIn":"3600","x":1})",
        limit);
    // The lifetime stays text at this stage; cloudAccountLifetime turns it into a number.
    EXPECT_EQ(signIn, (CloudAccountSignInResponse { "u", "i", "r", "3600" }));
    const auto refresh = CloudAccountRefreshResponse::decode(
        R"({"user_id":"u","id_token":"i","refresh_token":"r","expires_in":"60","access_token":"a"})",
        limit);
    EXPECT_EQ(refresh, (CloudAccountRefreshResponse { "u", "i", "r", "60" }));
    EXPECT_EQ(CloudAccountServerError::decode(
                  R"({"error":{"code":400,"message":"TOKEN_EXPIRED","errors":[]}})", limit)
                  .error.message,
        "TOKEN_EXPIRED");

    // In order: a missing key, a number where text is needed, a null, an array in place of the
    // object, and no JSON at all.
    const char* refused[] = {
        R"({"localId":"u","idToken":"i","refreshToken":"r"})",
        R"({"localId":"u","idToken":"i","refreshToken":"r","expiresIn":3600})",
        R"({"localId":null,"idToken":"i","refreshToken":"r","expiresIn":"1"})",
        R"(["localId"])",
        "not json",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodes([text] { CloudAccountSignInResponse::decode(text, limit); }));
    }
    // The camel-case keys of sign-in are not the refresh reply's.
    EXPECT_FALSE(decodes([] {
        CloudAccountRefreshResponse::decode(
            R"({"userId":"u","idToken":"i","refreshToken":"r","expiresIn":"1"})", limit);
    }));
    EXPECT_FALSE(
        decodes([] { CloudAccountServerError::decode(R"({"error":"TOKEN_EXPIRED"})", limit); }));
    EXPECT_FALSE(
        decodes([] { CloudAccountServerError::decode(R"({"error":{"message":7}})", limit); }));
    // A reply over the limit is not parsed at all.
    const std::string padded
        = R"({"error":{"message":"X"},"pad":")" + std::string(limit, 'p') + R"("})";
    // The key "pad" alone would be ignored like other unknown keys, so the refusal comes from the
    // size: the 65536 padding bytes fill the limit and the rest goes over it.
    EXPECT_FALSE(decodes([&padded] { CloudAccountServerError::decode(padded, limit); }));
}

TEST(CloudAccountRecords, TheSavedSessionRoundTrips)
{
    const CloudAccountSavedSession saved { "uid-1", "refresh/token+1" };
    const auto written = saved.encode();
    // The keys are written in sorted order, not in the order of the fields, and the slash is
    // escaped, so the saved bytes are the same each time.
    EXPECT_EQ(std::string(written.begin(), written.end()),
        R"({"refreshToken":"refresh\/token+1","uid":"uid-1"})");
    EXPECT_EQ(CloudAccountSavedSession::decode(written), saved);
    EXPECT_FALSE(decodes([] { CloudAccountSavedSession::decode(R"({"uid":"u"})"); }));
}

TEST(CloudAccountRecords, ALifetimeIsAPositiveFiniteDecimalNumber)
{
    // The whole text must be the number, so the leading space and the trailing "s" are refused.
    // The words "inf" and "nan" are refused although C's strtod would read them, and 1e999 because
    // it is beyond a double's range.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "3600", 3600.0 },
        { "0.5", 0.5 },
        { "1e3", 1000.0 },
        { "0", std::nullopt },
        { "-1", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "1e999", std::nullopt },
        { "an hour", std::nullopt },
        { " 60", std::nullopt },
        { "60s", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cloudAccountLifetime(text), seconds);
    }
}

TEST(VaultSnapshotJson, WritesSlashesEscapedAndReadsOnlyCanonicalBodies)
{
    const Bytes ciphertext { 0xff, 0xff, 0xfe };
    const std::string written = VaultSnapshotJson::encode(7, ciphertext);
    // The three bytes split into the 6-bit values 63, 63, 63 and 62, which are "///+" in Base64,
    // and each slash is then written as two characters.
    EXPECT_EQ(written, R"({"ciphertext":"\/\/\/+","revision":7})");
    EXPECT_EQ(VaultSnapshotJson::decode(written), (VaultSnapshotJson::Body { 7, ciphertext }));

    // 18446744073709551616 is 2^64, one more than the revision can hold. "AAA" lacks its padding.
    // "AAB=" has its padding, but the last letter sets a bit that belongs to no byte, so a second
    // spelling of the same two bytes would get through if it were read.
    const char* refused[] = {
        R"({"revision":7})",
        R"({"ciphertext":"AAAA"})",
        R"({"revision":-1,"ciphertext":"AAAA"})",
        R"({"revision":1.5,"ciphertext":"AAAA"})",
        R"({"revision":"7","ciphertext":"AAAA"})",
        R"({"revision":18446744073709551616,"ciphertext":"AAAA"})",
        R"({"revision":7,"ciphertext":"AAA"})",
        R"({"revision":7,"ciphertext":"AAB="})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodes([text] { VaultSnapshotJson::decode(text); }));
    }
    // The revision's range is the client's to check: 2^63 still reads.
    EXPECT_EQ(
        VaultSnapshotJson::decode(R"({"revision":9223372036854775808,"ciphertext":""})").revision,
        9223372036854775808ULL);
}

TEST(VaultSnapshotJson, ReadsExactlyWhatTheJSONCodecReads)
{
    // The reference: the same two fields read through the tree codec, with an empty optional for a
    // refusal.
    const auto byCodec = [](const std::string& text) -> std::optional<VaultSnapshotJson::Body> {
        try {
            const auto json = Json::parse(text, VaultSnapshotJson::maxBodySize);
            return VaultSnapshotJson::Body { Json::requiredUInt64(Json::object(json), "revision"),
                Json::requiredBytes(json, "ciphertext") };
        } catch (const JsonDecodeError&) {
            return std::nullopt;
        }
    };
    // The object itself is one level, so depth - 1 arrays give the depth asked for. The depth must
    // be at least 1.
    const auto nested = [](int depth) {
        return R"({"revision":1,"ciphertext":"","x":)" + std::string(depth - 1, '[')
            + std::string(depth - 1, ']') + "}";
    };
    const std::string cases[] = {
        "\xEF\xBB\xBF{\"revision\":1,\"ciphertext\":\"\"}",
        R"( {"ciphertext" : "\u0041\u0041\u0041\u0041" , "revision" : 2 } )",
        R"({"revision":"1","ciphertext":"","revision":3})",
        R"({"revision":3,"ciphertext":"","revision":null})",
        R"({"revision":-0,"ciphertext":""})",
        R"({"revision":1,"ciphertext":"","x":1e999})",
        R"({"revision":1,"ciphertext":"","x":1e-999})",
        R"({"revision":1,"ciphertext":"","x":-123456789012345678901234567890})",
        R"({"revision":1,"ciphertext":"","x":"\ud800"})",
        R"({"revision":1,"ciphertext":"","x":"\ud83d\ude00\u00e9"})",
        "{\"revision\":1,\"ciphertext\":\"\",\"x\":\"\xC3\"}",
        R"({"revision":1,"ciphertext":"","x":"tab	inside"})",
        R"({"revision":1,"ciphertext":""} x)",
        std::string(R"({"revision":1,"ciphertext":""})") + '\0',
        std::string(R"({"revision":1,"ciphertext":""})") + '\0' + "garbage",
        std::string(R"({"revision":1,"ciphertext":")") + '\0' + R"("})",
        R"({"revision":01,"ciphertext":""})",
        nested(64),
        nested(65),
    };
    int accepted = 0;
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        std::optional<VaultSnapshotJson::Body> body;
        try {
            body = VaultSnapshotJson::decode(text);
        } catch (const JsonDecodeError&) {
        }
        // Refusals compare as well: body stays empty when decode throws, and must then equal the
        // empty optional of the codec.
        EXPECT_EQ(body, byCodec(text));
        accepted += body ? 1 : 0;
    }
    // Without this count the test would also pass if both sides refused everything. The eight are
    // the byte order mark, the escaped letters, the repeated revision that ends in 3, the -0, the
    // 1e-999, the long integer, the surrogate pair and the nesting of 64.
    EXPECT_EQ(accepted, 8);
}

TEST(VaultSnapshotJson, TheLargestSnapshotFitsTheBodyLimitEvenWithEverySlashEscaped)
{
    // Bytes of 0xff are the worst case: three of them become four slashes and, once escaped, eight
    // characters. The revision is 2^63 - 1, which adds 19 digits.
    const Bytes allSlashes(VaultSnapshotJson::maxCiphertextSize, 0xff);
    const std::string written = VaultSnapshotJson::encode(9223372036854775807ULL, allSlashes);
    EXPECT_LE(written.size(), VaultSnapshotJson::maxBodySize);
    EXPECT_EQ(
        VaultSnapshotJson::decode(written).ciphertext.size(), VaultSnapshotJson::maxCiphertextSize);
}

} // namespace
} // namespace tallykeep
