// Device requests: their pinned code and digest, the identity digest, the checks of the approving
// computer and the strict reader of request codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareCode.h"
#include "common/Base64.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Optionals because check() is also tried with an absent and an empty value. Both letters went
// into the hash behind pinnedRequest's identity, so changing either one makes that identity stop
// matching.
const std::optional<std::string> u = "u";
const std::optional<std::string> i = "i";

// Independent vectors (Python's json and hashlib). The identity is the SHA-256 of
// ["io.quorvane.authenticator\/cloudkit\/device-identity\/v1","u","i"]; the code holds the request
// with sorted keys and every "/" as "\/".
const CloudKitDeviceRequest pinnedRequest { 1700000000, ShareFixtures::counting(),
    HexBytes::fromHex("d384c877c9cac6bb2152f769e7ba7f933c5b70dae2d057e8c5938aa1aaed3b5e"),
    Bytes(32, 0xFF) };
// The public key of 32 bytes 0xFF encodes to 42 slashes and "8=", so the text is dense with "\/"
// and any change in escaping shows. The JSON is 243 bytes, its Base64 324, and the prefix brings
// the code to 329.
const std::string pinnedCode
    = "QVQ1.eyJjaGFsbGVuZ2UiOiJBQUVDQXdRRkJnY0lDUW9MREEwT0R4QVJFaE1VRlJZWEdCa2FHeHdkSGg4PSIsImN"
      "yZWF0ZWRBdCI6MTcwMDAwMDAwMCwiaWRlbnRpdHkiOiIwNFRJZDhuS3hyc2hVdmRwNTdwXC9renhiY05yaTBGZm9"
      "4Wk9Lb2FydE8xND0iLCJwdWJsaWNLZXkiOiJcL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1w"
      "vXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC9cL1wvXC84PSJ9";

TEST(CloudKitDeviceRequest, CodeAndVerificationCodeArePinned)
{
    EXPECT_EQ(CloudKitShareCode::encode(pinnedRequest, CloudKitShareCode::deviceRequestPrefix),
        pinnedCode);
    // White space before and after a code is dropped, as when it is pasted; a break inside it is
    // refused further down.
    EXPECT_EQ(CloudKitDeviceRequest::parse("\n " + pinnedCode + "\t"), pinnedRequest);
    EXPECT_EQ(pinnedRequest.verificationCode(), "ZQIW-BIBC-6WN4-FVNL");
}

// Inputs with two faults show the order of the checks. A wrong account on an old request reports
// the age, so age comes before identity; a 31-byte challenge on an old request reports an invalid
// request, so the field sizes come before age.
TEST(CloudKitDeviceRequest, CheckComparesTheEscapedIdentityAfterTheAge)
{
    const auto now = ShareFixtures::secondsAfterCreation(10);
    EXPECT_EQ(vaultErrorOf([&] { pinnedRequest.check(u, i, now); }), std::nullopt);

    // The same array with its label's "/" left unescaped hashes to another identity.
    auto unescaped = pinnedRequest;
    unescaped.identity
        = HexBytes::fromHex("e0f9e4e2803e0701576b521ca3c293573489aab1ea28d85691d51ff03f9283f5");
    EXPECT_EQ(vaultErrorOf([&] { unescaped.check(u, i, now); }), Case::invalidDeviceApproval);

    const std::optional<std::string> none;
    const std::optional<std::string> empty = "";
    const std::optional<std::string> other = "j";
    EXPECT_EQ(
        vaultErrorOf([&] { pinnedRequest.check(u, other, now); }), Case::invalidDeviceApproval);
    // An empty value counts as not signed in, the same as an absent one, and is not hashed into a
    // mismatching identity.
    EXPECT_EQ(vaultErrorOf([&] { pinnedRequest.check(u, empty, now); }), Case::signInRequired);
    EXPECT_EQ(vaultErrorOf([&] { pinnedRequest.check(none, i, now); }), Case::signInRequired);
    const auto old = ShareFixtures::secondsAfterCreation(900);
    EXPECT_EQ(
        vaultErrorOf([&] { pinnedRequest.check(u, other, old); }), Case::expiredDeviceApproval);

    auto invalid = pinnedRequest;
    invalid.challenge.pop_back();
    EXPECT_EQ(vaultErrorOf([&] { invalid.check(u, i, old); }), Case::invalidDeviceApproval);
}

TEST(CloudKitDeviceRequest, ParseRefusesAllButValidCanonicalCodes)
{
    const auto json
        = [](const CloudKitDeviceRequest& request) { return Json::write(request.toJson()); };
    // Wraps any text in the right prefix and Base64, so a refusal comes from the JSON inside and
    // not from the wrapping.
    const auto codeOf = [](std::string_view text) {
        return std::string(CloudKitShareCode::deviceRequestPrefix) + Base64::encode(viewOf(text));
    };
    auto shortIdentity = pinnedRequest;
    shortIdentity.identity.pop_back();
    auto zeroTime = pinnedRequest;
    zeroTime.createdAt = 0;
    std::string spaced = json(pinnedRequest);
    // The first colon follows the "challenge" key. The result is still valid JSON with equal
    // values, so only a comparison with the canonical text can refuse it.
    spaced.insert(spaced.find(':') + 1, " ");
    std::string unescaped = json(pinnedRequest);
    // The first "\/" lies in the identity, as the challenge's Base64 has no slash. Both spellings
    // decode to the same string.
    unescaped.replace(unescaped.find("\\/"), 2, "/");
    const std::string declarationOrder = R"({"createdAt":1700000000,"challenge":")"
        + Base64::encode(pinnedRequest.challenge) + R"(","identity":")"
        + Base64::encode(pinnedRequest.identity) + R"(","publicKey":")"
        + Base64::encode(pinnedRequest.publicKey) + R"("})";
    std::string tooLong = pinnedCode;
    // Adds 513 - 329 = 184 letters inside the Base64, where trimming cannot remove them, to end
    // one byte over the limit.
    tooLong.insert(200, 513 - pinnedCode.size(), 'A');

    const std::vector<std::pair<std::string, std::string>> refused = {
        { "declaration order", codeOf(declarationOrder) },
        { "a space", codeOf(spaced) },
        { "an unescaped slash", codeOf(unescaped) },
        { "a 31-byte identity", codeOf(json(shortIdentity)) },
        { "time zero", codeOf(json(zeroTime)) },
        { "a share request's prefix", "QVSQ1." + pinnedCode.substr(5) },
        { "a line break inside", pinnedCode.substr(0, 50) + "\n" + pinnedCode.substr(50) },
        { "513 bytes", tooLong },
    };
    for (const auto& [name, code] : refused) {
        // The init-capture gives the lambda an ordinary reference, since C++17 does not let a
        // lambda capture a structured binding by name.
        EXPECT_EQ(vaultErrorOf([&code = code] { CloudKitDeviceRequest::parse(code); }),
            Case::invalidDeviceApproval)
            << name;
    }
    // White space around a code does not count against its 512 bytes.
    const std::string margin(300, ' ');
    // The input is 300 + 329 + 300 = 929 bytes, so it passes only if trimming comes before the
    // length check.
    EXPECT_EQ(CloudKitDeviceRequest::parse(margin + pinnedCode + margin), pinnedRequest);
}

} // namespace
} // namespace tallykeep
