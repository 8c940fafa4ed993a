// The text codes of iCloud sharing: exact bytes, the canonical check, limits after trimming,
// ticket fields and share URLs, matching a ticket to its request, and the request age window.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/RequestWindow.h"
#include "common/Base64.h"
#include "vault/VaultInvitationLink.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

constexpr auto requestPrefix = CloudKitShareCode::shareRequestPrefix;

std::string codeOf(std::string_view prefix, std::string_view json)
{
    return std::string(prefix) + Base64::encode(viewOf(json));
}

// 32 bytes of 0xFF in Base64 are 42 "/" and "8=", each "/" written "\/".
std::string onesText()
{
    std::string text;
    for (int slash = 0; slash < 42; ++slash) {
        text += "\\/";
    }
    return text + "8=";
}

// Independent vector (Python's json and hashlib): the request below written with sorted keys, no
// white space, every "/" as "\/" and "\u00eb" as UTF-8.
const CloudKitShareRequest pinnedRequest { "user/1", "_Zo\u00eb", Bytes(32, 0xFF),
    ShareFixtures::counting(), 1700000000 };
const std::string challengeText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const std::string pinnedRequestJson = "{\"appAccount\":\"user\\/1\",\"challenge\":\""
    + challengeText + "\",\"createdAt\":1700000000,\"iCloudAccount\":\"_Zo\u00eb\",\"publicKey\":\""
    + onesText() + "\"}";
const std::string declarationOrderJson
    = "{\"appAccount\":\"user\\/1\",\"iCloudAccount\":\"_Zo\u00eb\","
      "\"publicKey\":\""
    + onesText() + "\",\"challenge\":\"" + challengeText + "\",\"createdAt\":1700000000}";

TEST(CloudKitShareCode, RequestCodeIdAndVerificationCodeArePinned)
{
    const std::string code
        = "QVSQ1.eyJhcHBBY2NvdW50IjoidXNlclwvMSIsImNoYWxsZW5nZSI6IkFBRUNBd1FGQmdjSUNRb0xEQTBPRHhBUk"
          "VoTVVGUllYR0JrYUd4d2RIaDg9IiwiY3JlYXRlZEF0IjoxNzAwMDAwMDAwLCJpQ2xvdWRBY2NvdW50IjoiX1pvw6"
          "siLCJwdWJsaWNLZXkiOiJcL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1"
          "wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC84PSJ9";
    EXPECT_EQ(codeOf(requestPrefix, pinnedRequestJson), code);
    EXPECT_EQ(CloudKitShareCode::encode(pinnedRequest, requestPrefix), code);
    EXPECT_EQ(CloudKitShareCode::decode<CloudKitShareRequest>(code, requestPrefix), pinnedRequest);
    EXPECT_EQ(HexBytes::toHex(pinnedRequest.id()),
        "211688a5f5a67a0381df226efce0460a96a71c60d2bc185e451f6e3a86ae44a2");
    EXPECT_EQ(pinnedRequest.verificationCode(), "EELI-RJPV-UZ5A-HAO7");
}

TEST(CloudKitShareCode, ReadsOnlyTheCanonicalSpelling)
{
    const std::string canonical = codeOf(requestPrefix, pinnedRequestJson);
    auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // One byte more gives the JSON two "=" of padding, and four bits of its last Base64 character
    // that carry no data.
    auto padded = pinnedRequest;
    padded.appAccount += "x";
    const std::string paddedCode = CloudKitShareCode::encode(padded, requestPrefix);
    ASSERT_TRUE(paddedCode.ends_with("=="));
    const std::string unpadded = paddedCode.substr(0, paddedCode.size() - 2);
    std::string padBits = paddedCode;
    constexpr std::string_view alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char& lastData = padBits[padBits.size() - 3];
    lastData = alphabet[alphabet.find(lastData) | 1];
    ASSERT_NE(padBits, paddedCode);
    ASSERT_EQ(CloudKitShareCode::decode<CloudKitShareRequest>(paddedCode, requestPrefix), padded);
    ASSERT_EQ(Json::parse(declarationOrderJson), Json::parse(pinnedRequestJson));

    const std::vector<std::pair<std::string, std::string>> refused = {
        { "keys in declaration order", codeOf(requestPrefix, declarationOrderJson) },
        { "a space after a colon",
            codeOf(
                requestPrefix, replaced(pinnedRequestJson, "\"createdAt\":", "\"createdAt\": ")) },
        { "an unescaped slash", codeOf(requestPrefix, replaced(pinnedRequestJson, "\\/1", "/1")) },
        { "an extra key", codeOf(requestPrefix, replaced(pinnedRequestJson, "{", R"({"aa":1,)")) },
        { "a number with a fraction",
            codeOf(requestPrefix, replaced(pinnedRequestJson, "1700000000", "1700000000.0")) },
        { "a byte field without padding",
            codeOf(requestPrefix, replaced(pinnedRequestJson, "Hh8=", "Hh8")) },
        { "non-zero pad bits", padBits },
        { "missing padding", unpadded },
        { "a line break inside", replaced(canonical, "eyJh", "eyJh\n") },
        { "another prefix", replaced(canonical, "QVSQ1.", "QVS1.") },
        { "a lower-case prefix", replaced(canonical, "QVSQ1.", "qvsq1.") },
        { "Base64 of no JSON", codeOf(requestPrefix, "{\"appAccount\":") },
        { "nothing after the prefix", std::string(requestPrefix) },
    };
    for (const auto& [name, code] : refused) {
        EXPECT_EQ(vaultErrorOf([&code = code] {
            CloudKitShareCode::decode<CloudKitShareRequest>(code, requestPrefix);
        }),
            Case::invalidInvite)
            << name;
    }
    const std::string surrounded = " \t\r\n" + canonical + "\u2028\n ";
    EXPECT_EQ(
        CloudKitShareCode::decode<CloudKitShareRequest>(surrounded, requestPrefix), pinnedRequest);
}

// Appends "a" to the text until the code is at least the given length, in steps that never
// overshoot by more than one Base64 group.
void growUntil(std::string& text, std::size_t length, const std::function<std::size_t()>& codeSize)
{
    for (std::size_t size = codeSize(); size < length; size = codeSize()) {
        const std::size_t missing = length - size;
        text.append(missing > 8 ? (missing - 8) * 3 / 4 : 1, 'a');
    }
}

// A ticket whose code is as close to the given length as the URL allows.
CloudKitShareTicket ticketWithCodeLength(std::size_t length, std::string_view prefix)
{
    auto ticket = ShareFixtures::ticket();
    ticket.url = "https://www.icloud.com/share/";
    growUntil(ticket.url, length, [&] { return CloudKitShareCode::encode(ticket, prefix).size(); });
    return ticket;
}

// Base64 grows four characters at a time, so the codes on either side of a limit are the ones
// whose length the prefix allows: with "QVS1." 4093 and 4097, with "QVSQ1." 4094 and 4098, with
// "QVQ1." 509 and 513. A four-character prefix reaches the limit itself.
TEST(CloudKitShareCode, LimitsCountTheTrimmedTextWithItsPrefix)
{
    constexpr auto ticketPrefix = CloudKitShareCode::ticketPrefix;
    const auto below = ticketWithCodeLength(4093, ticketPrefix);
    const auto above = ticketWithCodeLength(4097, ticketPrefix);
    const std::string belowCode = CloudKitShareCode::encode(below, ticketPrefix);
    const std::string aboveCode = CloudKitShareCode::encode(above, ticketPrefix);
    ASSERT_EQ(belowCode.size(), 4093u);
    ASSERT_EQ(aboveCode.size(), 4097u);
    const std::string whiteSpace(600, ' ');
    EXPECT_EQ(CloudKitShareTicket::parse(whiteSpace + belowCode + "\n\n"), below);
    EXPECT_EQ(vaultErrorOf([&] { CloudKitShareTicket::parse(aboveCode); }), Case::invalidInvite);

    const std::string fourCharacterPrefix = "QVT.";
    for (const auto& [length, accepted] :
        { std::pair { 4096u, true }, std::pair { 4100u, false } }) {
        const auto ticket = ticketWithCodeLength(length, fourCharacterPrefix);
        const std::string code = CloudKitShareCode::encode(ticket, fourCharacterPrefix);
        ASSERT_EQ(code.size(), length);
        const auto result = vaultErrorOf(
            [&] { CloudKitShareCode::decode<CloudKitShareTicket>(code, fourCharacterPrefix); });
        EXPECT_EQ(result, accepted ? std::nullopt : std::optional(Case::invalidInvite)) << length;
    }

    // decode checks no field bounds, so a long account takes a request's code to the limit.
    for (const auto& [length, accepted] :
        { std::pair { 4094u, true }, std::pair { 4098u, false } }) {
        auto request = pinnedRequest;
        growUntil(request.appAccount, length,
            [&] { return CloudKitShareCode::encode(request, requestPrefix).size(); });
        const std::string code = CloudKitShareCode::encode(request, requestPrefix);
        ASSERT_EQ(code.size(), length);
        const auto result = vaultErrorOf(
            [&] { CloudKitShareCode::decode<CloudKitShareRequest>(code, requestPrefix); });
        EXPECT_EQ(result, accepted ? std::nullopt : std::optional(Case::invalidInvite)) << length;
    }
}

TEST(CloudKitShareTicket, CodeIsPinnedAndReadsFromALinkToo)
{
    // Independent vector (Python's json): sorted keys, "/" as "\/", generation 2^63 - 1.
    const std::string code
        = "QVS1.eyJnZW5lcmF0aW9uIjo5MjIzMzcyMDM2ODU0Nzc1ODA3LCJvd25lclB1YmxpY0tleSI6IkFRRUJBUUVCQVF"
          "FQkFRRUJBUUVCQVFFQkFRRUJBUUVCQVFFQkFRRUJBUUU9IiwicmVxdWVzdElEIjoiQUFFQ0F3UUZCZ2NJQ1FvTE"
          "RBME9EeEFSRWhNVUZSWVhHQmthR3h3ZEhoOD0iLCJ1cmwiOiJodHRwczpcL1wvd3d3LmljbG91ZC5jb21cL3No"
          "YXJlXC8wYWJjREVGI3giLCJ2YXVsdElEIjoidmF1bHQtMDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZW"
          "YwMTIzNDU2Nzg5YWJjZGVmMDEyMzQ1Njc4OWFiY2RlZiJ9";
    const CloudKitShareTicket expected { "https://www.icloud.com/share/0abcDEF#x",
        "vault-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", Bytes(32, 1),
        std::numeric_limits<std::int64_t>::max(), ShareFixtures::counting() };
    EXPECT_EQ(CloudKitShareCode::encode(expected, CloudKitShareCode::ticketPrefix), code);
    EXPECT_EQ(CloudKitShareTicket::parse(code), expected);
    EXPECT_EQ(
        CloudKitShareTicket::parse(" " + url(VaultInvitationLink::iCloudInvite, code)), expected);

    for (const std::string& text : { url(VaultInvitationLink::invite, code),
             url(VaultInvitationLink::iCloudInvite, "QVSQ1." + code.substr(5)),
             std::string("tallykeep://icloud-invite/"), std::string("QVS1"), std::string() }) {
        EXPECT_EQ(vaultErrorOf([&] { CloudKitShareTicket::parse(text); }), Case::invalidInvite)
            << text;
    }
}

TEST(CloudKitShareTicket, ParseChecksEveryField)
{
    using T = CloudKitShareTicket;
    const std::vector<std::pair<std::string, std::function<void(T&)>>> accepted = {
        { "generation 1", [](T& t) { t.generation = 1; } },
        { "generation 2^63 - 1", [](T& t) { t.generation = (std::uint64_t { 1 } << 63) - 1; } },
        { "port 443", [](T& t) { t.url = "https://www.icloud.com:443/share/x"; } },
        { "the second host", [](T& t) { t.url = "https://www.icloud.com.cn/share/x?y"; } },
    };
    const std::vector<std::pair<std::string, std::function<void(T&)>>> refused = {
        { "generation 0", [](T& t) { t.generation = 0; } },
        { "generation 2^63", [](T& t) { t.generation = std::uint64_t { 1 } << 63; } },
        { "generation 2^64 - 1",
            [](T& t) { t.generation = std::numeric_limits<std::uint64_t>::max(); } },
        { "upper-case vault id", [](T& t) { t.vaultID = "vault-" + std::string(64, 'A'); } },
        { "63 digits", [](T& t) { t.vaultID.pop_back(); } },
        { "65 digits", [](T& t) { t.vaultID += "0"; } },
        { "another prefix", [](T& t) { t.vaultID.replace(0, 6, "zone-0"); } },
        { "31-byte owner key", [](T& t) { t.ownerPublicKey.pop_back(); } },
        { "33-byte request id", [](T& t) { t.requestID.push_back(0); } },
        { "not a share URL", [](T& t) { t.url = "https://example.com/share/x"; } },
        { "not a URL", [](T& t) { t.url = "https://www.icloud.com/share/a b"; } },
    };
    for (const auto& [name, change] : accepted) {
        auto ticket = ShareFixtures::ticket();
        change(ticket);
        const auto code = CloudKitShareCode::encode(ticket, CloudKitShareCode::ticketPrefix);
        EXPECT_EQ(CloudKitShareTicket::parse(code), ticket) << name;
    }
    for (const auto& [name, change] : refused) {
        auto ticket = ShareFixtures::ticket();
        change(ticket);
        const auto code = CloudKitShareCode::encode(ticket, CloudKitShareCode::ticketPrefix);
        EXPECT_EQ(vaultErrorOf([&] { CloudKitShareTicket::parse(code); }), Case::invalidInvite)
            << name;
    }
}

TEST(CloudKitShareTicket, ShareURLsAreHttpsOnTheShareHostsUnderShare)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        { "https://www.icloud.com/share/0abc#Vault", true },
        { "https://www.icloud.com.cn/share/0abc", true },
        { "https://www.icloud.com:443/share/0abc", true },
        { "https://www.icloud.com/share/", true },
        { "https://www.icloud.com/share/x?user=a@b", true },
        { "HTTPS://www.icloud.com/share/0abc", false },
        { "Https://www.icloud.com/share/0abc", false },
        { "http://www.icloud.com/share/0abc", false },
        { "https://www.icloud.com:8443/share/0abc", false },
        { "https://www.icloud.com:80/share/0abc", false },
        { "https://user@www.icloud.com/share/0abc", false },
        { "https://user:secret@www.icloud.com/share/0abc", false },
        { "https://www.icloud.com/shared/0abc", false },
        { "https://www.icloud.com/share", false },
        { "https://www.icloud.com/Share/0abc", false },
        { "https://www.icloud.com/", false },
        { "https://WWW.ICLOUD.COM/share/0abc", false },
        { "https://icloud.com/share/0abc", false },
        { "https://www.icloud.com.example/share/0abc", false },
        { "https://www.icloud.com./share/0abc", false },
        { "//www.icloud.com/share/0abc", false },
        { "https:/share/0abc", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CloudKitShareTicket::isShareURL(text), expected) << text;
    }
}

TEST(CloudKitShareTicket, CheckMatchesTheRequestBeforeItsAge)
{
    const auto request = ShareFixtures::shareRequest();
    const auto ticket = ShareFixtures::ticket();
    auto other = request;
    other.challenge[0] ^= 1;
    const auto late = ShareFixtures::secondsAfterCreation(5000);
    EXPECT_EQ(
        vaultErrorOf([&] { ticket.check(other, late); }), Case::cloudKitInvitationNeedsRequest);

    auto invalid = request;
    invalid.iCloudAccount.clear();
    auto forInvalid = ticket;
    forInvalid.requestID = invalid.id();
    EXPECT_EQ(vaultErrorOf([&] { forInvalid.check(invalid, late); }), Case::invalidInvite);

    const std::vector<std::pair<double, bool>> ages
        = { { 0, true }, { 899, true }, { 899.9, true }, { 900, false }, { 900.1, false },
              { -60, true }, { -59.9, true }, { -60.5, false }, { -61, false } };
    for (const auto& [age, passes] : ages) {
        const auto result = vaultErrorOf(
            [&, age = age] { ticket.check(request, ShareFixtures::secondsAfterCreation(age)); });
        EXPECT_EQ(result, passes ? std::nullopt : std::optional(Case::expiredDeviceApproval))
            << age;
    }
}

TEST(CloudKitShareRequest, MakeNeedsBothAccountsAndStampsWholeSeconds)
{
    const auto device = ShareFixtures::device(4);
    const auto now = ShareFixtures::secondsAfterCreation(0.999);
    const std::optional<std::string> app = "app";
    const std::optional<std::string> icloud = "icloud";
    const auto request = CloudKitShareRequest::make(app, icloud, device, now);
    EXPECT_EQ(request.createdAt, ShareFixtures::createdAt);
    EXPECT_EQ(request.publicKey, device.publicKey());
    EXPECT_EQ(request.appAccount, "app");
    EXPECT_EQ(request.iCloudAccount, "icloud");
    EXPECT_NE(CloudKitShareRequest::make(app, icloud, device, now).id(), request.id());

    const std::optional<std::string> none;
    const std::optional<std::string> empty = "";
    EXPECT_EQ(vaultErrorOf([&] { CloudKitShareRequest::make(none, icloud, device, now); }),
        Case::signInRequired);
    EXPECT_EQ(vaultErrorOf([&] { CloudKitShareRequest::make(app, none, device, now); }),
        Case::signInRequired);
    EXPECT_EQ(vaultErrorOf([&] { CloudKitShareRequest::make(empty, icloud, device, now); }),
        Case::invalidInvite);
}

TEST(RequestWindow, AgesAreExactAndNeverOverflow)
{
    using std::chrono::nanoseconds;
    const RequestWindow::TimePoint epoch {};
    EXPECT_EQ(RequestWindow::secondsSinceEpoch(epoch + nanoseconds(1'700'000'000'999'999'999)),
        1700000000);
    EXPECT_EQ(RequestWindow::secondsSinceEpoch(epoch - nanoseconds(1'500'000'000)), -1);

    const auto now = epoch + nanoseconds(1'700'000'899'999'999'999);
    EXPECT_TRUE(RequestWindow::contains(1700000000, now));
    EXPECT_FALSE(RequestWindow::contains(1700000000, now + nanoseconds(1)));

    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(RequestWindow::contains(lowest, now));
    EXPECT_FALSE(RequestWindow::contains(highest, now));
    EXPECT_FALSE(RequestWindow::isRecent(lowest, now));
    EXPECT_TRUE(RequestWindow::isRecent(highest, now));
    EXPECT_TRUE(RequestWindow::isRecent(highest, epoch - nanoseconds(5'000'000'000)));
    EXPECT_TRUE(RequestWindow::isRecent(1700000000, now));
    EXPECT_FALSE(RequestWindow::isRecent(1700000000, now + nanoseconds(1)));
}

} // namespace
} // namespace tallykeep
