// HOTP.generate: the RFC 4226 and RFC 6238 values, the digit counts, the counter's range and
// the hashing of long secrets.
#include <cstdint>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>
#include <tuple>
#include <vector>

#include "otp/HOTP.h"

namespace tallykeep {
namespace {

// The RFC test seeds: "1234567890" repeated to the given length.
Bytes rfcSeed(std::size_t length)
{
    // The next character depends on the current size: size 0 gives '1', size 8 gives '9', size 9
    // gives '0' and size 10 gives '1' again. Length 32 therefore ends in "12" after three full
    // runs.
    Bytes seed;
    while (seed.size() < length) {
        seed.push_back(static_cast<std::uint8_t>('0' + (seed.size() + 1) % 10));
    }
    return seed;
}

// Twenty bytes, the length the SHA-1 vectors use. The SHA-256 and SHA-512 vectors need seeds of 32
// and 64 bytes, built where they are used.
const Bytes sha1Seed = rfcSeed(20);

TEST(HOTPGenerate, ReproducesRfc4226AppendixD)
{
    // The index of each entry is its counter. The codes are strings so that the comparison covers
    // the width and any leading zero.
    const std::vector<std::string> codes { "755224", "287082", "359152", "969429", "338314",
        "254676", "287922", "162583", "399871", "520489" };
    for (std::uint64_t counter = 0; counter < codes.size(); ++counter) {
        EXPECT_EQ(HOTP::generate(sha1Seed, counter, OTPAlgorithm::sha1, 6), codes[counter])
            << "counter " << counter;
    }
}

TEST(HOTPGenerate, ReproducesRfc6238AppendixBInEachLength)
{
    // The time is 64 bits wide because the last row, 20000000000, does not fit in 32.
    struct Row {
        std::uint64_t time;
        std::string sha1;
        std::string sha256;
        std::string sha512;
    };
    const std::vector<Row> rows {
        { 59, "94287082", "46119246", "90693936" },
        { 1111111109, "07081804", "68084774", "25091201" },
        { 1111111111, "14050471", "67062674", "99943326" },
        { 1234567890, "89005924", "91819424", "93441116" },
        { 2000000000, "69279037", "90698825", "38618901" },
        { 20000000000, "65353130", "77737706", "47863826" },
    };
    const Bytes sha256Seed = rfcSeed(32);
    const Bytes sha512Seed = rfcSeed(64);
    for (const auto& row : rows) {
        // Whole 30-second steps since zero, rounded down: 59 gives counter 1. The rows 1111111109
        // and 1111111111 lie on either side of a step boundary and give 37037036 and 37037037, so
        // their codes differ.
        const std::uint64_t counter = row.time / 30;
        // The seeds are held by pointer to avoid copying them for each row. They outlive this
        // vector.
        const std::vector<std::tuple<OTPAlgorithm, const Bytes*, std::string>> columns {
            { OTPAlgorithm::sha1, &sha1Seed, row.sha1 },
            { OTPAlgorithm::sha256, &sha256Seed, row.sha256 },
            { OTPAlgorithm::sha512, &sha512Seed, row.sha512 }
        };
        for (const auto& [algorithm, seed, code] : columns) {
            // Fewer digits keep the low-order ones, leading zeros included.
            for (int digits = 6; digits <= 8; ++digits) {
                // The expected text drops 8 - digits characters from the front. For "07081804",
                // six digits start at offset 2 and give "081804", while eight keep the leading
                // zero.
                EXPECT_EQ(HOTP::generate(*seed, counter, algorithm, digits),
                    code.substr(static_cast<std::size_t>(8 - digits)))
                    << "time " << row.time << ", algorithm " << static_cast<int>(algorithm)
                    << ", digits " << digits;
            }
        }
    }
}

TEST(HOTPGenerate, ServesTheWholeCounterRange)
{
    // Both ends of the counter at eight digits. The SHA-1 code at zero, "84755224", ends in the
    // "755224" of the six-digit table. UINT64_MAX sets each of the counter's eight bytes to 0xFF,
    // so a counter cut to its low 32 bits and zero-extended would hash different bytes.
    struct Row {
        OTPAlgorithm algorithm;
        std::size_t seedLength;
        std::string atZero;
        std::string atMaximum;
    };
    const std::vector<Row> rows {
        { OTPAlgorithm::sha1, 20, "84755224", "63094451" },
        { OTPAlgorithm::sha256, 32, "18920136", "40635627" },
        { OTPAlgorithm::sha512, 64, "53550594", "44226760" },
    };
    for (const auto& row : rows) {
        const Bytes seed = rfcSeed(row.seedLength);
        EXPECT_EQ(HOTP::generate(seed, 0, row.algorithm, 8), row.atZero);
        EXPECT_EQ(HOTP::generate(seed, UINT64_MAX, row.algorithm, 8), row.atMaximum);
    }
}

TEST(HOTPGenerate, GivesTheDashForUnservedDigitsAndEmptySecrets)
{
    // 5 and 9 are the nearest values outside the served range of 6 to 8. The seed and counter are
    // good ones, giving "287082" at six digits, so the dash can come only from the digit count.
    for (const int digits : { -6, 0, 5, 9, 10 }) {
        EXPECT_EQ(HOTP::generate(sha1Seed, 1, OTPAlgorithm::sha1, digits), "\u2013")
            << "digits " << digits;
    }
    // Here the digit count is valid and the empty secret alone leads to the dash. No exception is
    // expected in either case.
    EXPECT_EQ(HOTP::generate({}, 1, OTPAlgorithm::sha1, 6), "\u2013");
    EXPECT_EQ(HOTP::noCode, "\u2013");
}

// HMAC hashes a key longer than the hash's block and pads a shorter one: the block is 64 bytes
// for SHA-1 and SHA-256 but 128 for SHA-512.
TEST(HOTPGenerate, HashesSecretsLongerThanTheBlockOnly)
{
    // The last field says whether the secret and its own digest must give the same codes, which
    // holds when HMAC replaces the key by its hash.
    struct Row {
        OTPAlgorithm algorithm;
        const char* hashName;
        std::size_t length;
        bool hashed;
    };
    // Lengths at the block size and one above it show where hashing starts. The 65-byte SHA-512
    // row guards against using the 64-byte limit for that hash too.
    const std::vector<Row> rows {
        { OTPAlgorithm::sha1, "SHA1", 64, false },
        { OTPAlgorithm::sha1, "SHA1", 65, true },
        { OTPAlgorithm::sha256, "SHA256", 64, false },
        { OTPAlgorithm::sha256, "SHA256", 65, true },
        { OTPAlgorithm::sha256, "SHA256", 300, true },
        { OTPAlgorithm::sha512, "SHA512", 65, false },
        { OTPAlgorithm::sha512, "SHA512", 128, false },
        { OTPAlgorithm::sha512, "SHA512", 129, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.hashName) + " key of " + std::to_string(row.length));
        Bytes secret(row.length);
        for (std::size_t index = 0; index < secret.size(); ++index) {
            // The cast keeps the low eight bits, so index 36 gives 255 and index 37 gives 6. As 7
            // is odd, no value repeats within 256 bytes.
            secret[index] = static_cast<std::uint8_t>(index * 7 + 3);
        }
        // OpenSSL's digest by name, an oracle beside the HMAC under test, and the one that has
        // SHA-1 and SHA-512 too.
        Bytes hashedSecret(EVP_MAX_MD_SIZE);
        // EVP_Digest fills the buffer, sized for the largest digest, and stores the real length
        // here. The resize below then leaves 20, 32 or 64 bytes.
        unsigned int hashedLength = 0;
        ASSERT_EQ(EVP_Digest(secret.data(), secret.size(), hashedSecret.data(), &hashedLength,
                      EVP_get_digestbyname(row.hashName), nullptr),
            1);
        hashedSecret.resize(hashedLength);
        for (std::uint64_t counter : { 0ull, 1ull, 77ull }) {
            // The digest is never longer than the block, so it is used as a key without further
            // hashing. The codes match if the long secret was hashed first. For shorter secrets
            // they must differ, and the inputs are fixed, so the outcome does not vary between
            // runs.
            const bool same = HOTP::generate(secret, counter, row.algorithm, 8)
                == HOTP::generate(hashedSecret, counter, row.algorithm, 8);
            EXPECT_EQ(same, row.hashed) << "counter " << counter;
        }
    }
}

} // namespace
} // namespace tallykeep
