// SHA256: the digest every identifier is hashed with, pinned by the FIPS 180-2 examples.
#include <gtest/gtest.h>

#include <string>

#include "HexBytes.h"
#include "crypto/SHA256.h"

namespace tallykeep {
namespace {

TEST(SHA256, DigestsTheStandardExamples)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(1'000'000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& [message, digest] : cases) {
        SCOPED_TRACE(message.substr(0, 8));
        EXPECT_EQ(SHA256::digest(viewOf(message)), HexBytes::fromHex(digest));
    }
}

} // namespace
} // namespace tallykeep
