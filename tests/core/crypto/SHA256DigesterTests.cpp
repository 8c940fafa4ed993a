// The reusable SHA-256 digester gives the one-shot digest of every input, however many it has
// hashed before: published test vectors and inputs of the sizes a manifest check hashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/SHA256.h"

namespace tallykeep {
namespace {

TEST(SHA256DigesterTest, GivesTheOneShotDigestOfEveryInputInARow)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    // FIPS 180-2 examples; then a 32-byte key, as device ids hash.
    const std::vector<Case> cases {
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(32, '\x42'), "" },
    };
    SHA256::Digester digester;
    for (int round = 0; round < 2; ++round) {
        for (const auto& testCase : cases) {
            const auto digest = digester(viewOf(testCase.input));
            const Bytes oneShot = SHA256::digest(viewOf(testCase.input));
            EXPECT_EQ(Bytes(digest.begin(), digest.end()), oneShot) << testCase.input;
            if (!testCase.digest.empty()) {
                EXPECT_EQ(oneShot, HexBytes::fromHex(testCase.digest)) << testCase.input;
            }
        }
    }
}

} // namespace
} // namespace tallykeep
