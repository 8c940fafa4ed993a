// quorvane_hotp's refusals; the code values themselves are tested through HOTP.generate.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "quorvane_core.h"

namespace tallykeep {
namespace {

// The RFC test seeds: "1234567890" repeated to the given length.
std::string rfcSeed(std::size_t length)
{
    // Whole copies are added until the length is reached, then the surplus is cut: for 32 the
    // string grows to 40 characters and loses 8.
    std::string seed;
    while (seed.size() < length) {
        seed += "1234567890";
    }
    return seed.substr(0, length);
}

const std::string rfcSecret = rfcSeed(20);
// Points into rfcSecret, so it must stay defined after it: globals of one source file are
// initialized in order.
const auto* const rfcBytes = reinterpret_cast<const std::uint8_t*>(rfcSecret.data());

TEST(QuorvaneHotp, NumbersAlgorithmsFromOne)
{
    // RFC 6238 Appendix B at T = 59 (counter 1), each with its own seed.
    const std::string sha256Seed = rfcSeed(32);
    const std::string sha512Seed = rfcSeed(64);
    // The numbers 1, 2 and 3 select SHA-1, SHA-256 and SHA-512, and the seeds are as long as those
    // digests: 20, 32 and 64 bytes. The last two arguments are the counter and the digit count.
    EXPECT_EQ(quorvane_hotp(1, rfcBytes, rfcSecret.size(), 1, 8), 94287082);
    EXPECT_EQ(quorvane_hotp(2, reinterpret_cast<const std::uint8_t*>(sha256Seed.data()),
                  sha256Seed.size(), 1, 8),
        46119246);
    EXPECT_EQ(quorvane_hotp(3, reinterpret_cast<const std::uint8_t*>(sha512Seed.data()),
                  sha512Seed.size(), 1, 8),
        90693936);
}

TEST(QuorvaneHotp, RefusesWithMinusOne)
{
    struct Refusal {
        const char* name;
        std::uint32_t algorithm;
        const std::uint8_t* secret;
        std::size_t length;
        std::uint32_t digits;
    };
    // Each row departs from a usual call in its secret, algorithm or digits. Algorithms 0 and 4
    // lie just outside the range used above. The oversized length has only 20 real bytes behind
    // it, so it must be refused before the secret is read.
    const std::vector<Refusal> refusals {
        { "algorithm 0", 0, rfcBytes, 20, 6 },
        { "algorithm 4", 4, rfcBytes, 20, 6 },
        { "empty secret behind a null pointer", 1, nullptr, 0, 6 },
        { "null secret with a length", 1, nullptr, 20, 6 },
        { "secret beyond the signed size", 1, rfcBytes, static_cast<std::size_t>(PTRDIFF_MAX) + 1,
            6 },
        { "5 digits", 1, rfcBytes, 20, 5 },
        { "9 digits", 1, rfcBytes, 20, 9 },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(
            quorvane_hotp(refusal.algorithm, refusal.secret, refusal.length, 1, refusal.digits),
            -1);
    }
}

} // namespace
} // namespace tallykeep
