// Adding a computer to an iCloud vault: the new computer's request, and the approval code that
// carries the seed to exactly that computer and that request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitDeviceApproval.h"
#include "cloudkit/CloudKitDeviceRequest.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Follows the exchange that adds a computer: the new device makes a request, another side seals
// the seed for it, and the new device opens the code with the same request and its own keys. A
// request carries a new challenge each time, so two requests from one device are not
// interchangeable.
const std::optional<std::string> u = "u";
const std::optional<std::string> i = "i";
const Bytes seed = ShareFixtures::counting();
const auto newComputer = ShareFixtures::device(7);

// The fraction of 0.75 seconds is there to show that the time stamp is cut down to whole seconds
// and not rounded up.
CloudKitDeviceRequest requestOf(const ManagedDevice& device)
{
    return CloudKitDeviceRequest::make(u, i, device, ShareFixtures::secondsAfterCreation(0.75));
}

TEST(CloudKitDeviceRequest, MakeStampsWholeSecondsAndTheAccountsIdentity)
{
    const auto request = requestOf(newComputer);
    EXPECT_EQ(request.createdAt, ShareFixtures::createdAt);
    EXPECT_EQ(request.publicKey, newComputer.publicKey());
    // The SHA-256 of ["io.quorvane.authenticator\/cloudkit\/device-identity\/v1","u","i"].
    EXPECT_EQ(HexBytes::toHex(request.identity),
        "d384c877c9cac6bb2152f769e7ba7f933c5b70dae2d057e8c5938aa1aaed3b5e");
    // Same device, accounts and time, so the challenge is the part that makes requests unique.
    EXPECT_NE(requestOf(newComputer).challenge, request.challenge);
    EXPECT_NO_THROW(request.check(u, i, ShareFixtures::secondsAfterCreation(3)));

    const std::optional<std::string> empty = "";
    EXPECT_EQ(vaultErrorOf([&] {
        CloudKitDeviceRequest::make(u, empty, newComputer, ShareFixtures::secondsAfterCreation(0));
    }),
        Case::signInRequired);
}

TEST(CloudKitDeviceApproval, CodeOpensOnlyOnTheRequestingComputerForItsRequest)
{
    const auto request = requestOf(newComputer);
    const std::string code = CloudKitDeviceApproval::seal(seed, request);
    // The prefix takes 5 characters and the Base64 text 108, which with one pad character stands
    // for 80 bytes.
    ASSERT_EQ(code.size(), 113u);
    EXPECT_TRUE(code.starts_with("QVA1."));
    EXPECT_TRUE(code.ends_with("="));
    const std::string second = CloudKitDeviceApproval::seal(seed, request);
    // Sealing is not deterministic, so codes cannot be compared to find out whether they carry the
    // same seed; both open to it.
    EXPECT_NE(second, code);
    EXPECT_EQ(CloudKitDeviceApproval::open(code, request, newComputer), seed);
    // White space around a pasted code is ignored, whereas a line break inside is refused below.
    EXPECT_EQ(CloudKitDeviceApproval::open(" \n" + second + "\t", request, newComputer), seed);

    const auto otherRequest = requestOf(newComputer);
    const auto otherComputer = ShareFixtures::device(8);
    std::string altered = code;
    // Picks a letter that surely differs from the present one and still belongs to the Base64
    // alphabet, so the text decodes and the refusal has to come from opening it.
    altered[60] = altered[60] == 'A' ? 'B' : 'A';
    // The line break replaces a character, keeping the length at 113, while the added character
    // makes it 114. In the last row "B" has the value 1, which sets the lowest of the two bits
    // left unused before a single "=".
    const std::vector<std::pair<std::string, std::function<void()>>> refused = {
        { "another request",
            [&] { CloudKitDeviceApproval::open(code, otherRequest, newComputer); } },
        { "another computer", [&] { CloudKitDeviceApproval::open(code, request, otherComputer); } },
        { "a character added",
            [&] {
                CloudKitDeviceApproval::open(
                    code.substr(0, 60) + "A" + code.substr(60), request, newComputer);
            } },
        { "a line break inside",
            [&] {
                CloudKitDeviceApproval::open(
                    code.substr(0, 60) + "\n" + code.substr(61), request, newComputer);
            } },
        { "a changed character",
            [&] { CloudKitDeviceApproval::open(altered, request, newComputer); } },
        { "another prefix",
            [&] { CloudKitDeviceApproval::open("QVA2." + code.substr(5), request, newComputer); } },
        { "non-zero pad bits",
            [&] {
                CloudKitDeviceApproval::open(code.substr(0, 111) + "B=", request, newComputer);
            } },
    };
    for (const auto& [name, open] : refused) {
        EXPECT_EQ(vaultErrorOf(open), Case::invalidDeviceApproval) << name;
    }
    // A seed of the wrong length is a fault of the vault, not of the approval, and so gets the
    // other error case.
    EXPECT_EQ(vaultErrorOf([&] { CloudKitDeviceApproval::seal(Bytes(31), request); }),
        Case::invalidVault);
}

} // namespace
} // namespace tallykeep
