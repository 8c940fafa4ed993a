// quorvane_core's HKDF-SHA256: the RFC 5869 cases, the output limit and the argument rules.
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "quorvane_core.h"

namespace tallykeep {
namespace {

using HexBytes::fromHex;
using HexBytes::toHex;

// Fill for output buffers before a call. A refusal must leave each byte at this value, so even a
// stray write of zeros shows up, which a zero-filled buffer would hide.
constexpr std::uint8_t untouched = 0xa5;

// The range is half-open: run(0x00, 0x0d) gives the 13 bytes 0x00 to 0x0c. The counter is wider
// than a byte because an end of 0x100, needed to include 0xff, could not be reached by a
// std::uint8_t.
Bytes run(std::size_t start, std::size_t end)
{
    Bytes bytes;
    for (std::size_t value = start; value < end; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Output comes as a pointer and a length, so that a test can ask for fewer bytes than its buffer
// holds, or pass null with length 0.
std::int32_t derive(const Bytes& salt, const Bytes& inputKeyMaterial, const Bytes& info,
    std::uint8_t* output, std::size_t outputLength)
{
    return quorvane_hkdf_sha256(salt.data(), salt.size(), inputKeyMaterial.data(),
        inputKeyMaterial.size(), info.data(), info.size(), output, outputLength);
}

struct HkdfCase {
    std::string name;
    Bytes salt;
    Bytes inputKeyMaterial;
    Bytes info;
    std::string outputKeyMaterial;
};

TEST(QuorvaneHkdf, ReproducesRfc5869Cases)
{
    // Both forms of case 3 expect the same bytes: HMAC pads a short key with zeros, so an empty
    // salt and 32 zero bytes are the same key.
    const std::vector<HkdfCase> cases {
        { "case 1", run(0x00, 0x0d), Bytes(22, 0x0b), run(0xf0, 0xfa),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
            "34007208d5b887185865" },
        { "case 2: long inputs", run(0x60, 0xb0), run(0x00, 0x50), run(0xb0, 0x100),
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
            "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
            "cc30c58179ec3e87c14c01d5c1f3434f1d87" },
        { "case 3: no salt, no info", {}, Bytes(22, 0x0b), {},
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
            "9d201395faa4b61a96c8" },
        { "case 3 with 32 zero bytes of salt", Bytes(32, 0), Bytes(22, 0x0b), {},
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
            "9d201395faa4b61a96c8" },
        { "empty input key material", {}, {}, {},
            "eb70f01dede9afafa449eee1b1286504e1f62388b3f7dd4f956697b0e828fe18" },
    };
    for (const auto& hkdf : cases) {
        SCOPED_TRACE(hkdf.name);
        // The expected hex sets the length asked for: case 1 has 84 digits, so 42 bytes, which is
        // one full 32-byte block and 10 bytes of a second.
        Bytes output(hkdf.outputKeyMaterial.size() / 2, untouched);
        ASSERT_EQ(
            derive(hkdf.salt, hkdf.inputKeyMaterial, hkdf.info, output.data(), output.size()), 0);
        EXPECT_EQ(toHex(output), hkdf.outputKeyMaterial);
    }
}

TEST(QuorvaneHkdf, DerivesUpTo255BlocksAndRefusesOneByteMore)
{
    const Bytes seed(32, 0x42);
    const Bytes label = fromHex("6c6162656c");
    // HKDF counts its blocks in one byte, so SHA-256 gives at most 255 * 32 = 8160 bytes. The
    // extra byte lies past the length asked for and shows an overrun.
    Bytes longest(8161, untouched);
    ASSERT_EQ(derive({}, seed, label, longest.data(), 8160), 0);
    EXPECT_EQ(longest[8160], untouched);

    // The expansion's blocks do not depend on the length asked for.
    Bytes short32(32);
    ASSERT_EQ(derive({}, seed, label, short32.data(), short32.size()), 0);
    EXPECT_TRUE(std::equal(short32.begin(), short32.end(), longest.begin()));

    Bytes refused(8161, untouched);
    // Here the full size of 8161 is asked for, and the refusal must come before any block is
    // written.
    EXPECT_EQ(derive({}, seed, label, refused.data(), refused.size()), -1);
    EXPECT_EQ(refused, Bytes(8161, untouched));
}

TEST(QuorvaneHkdf, EmptyOutputSucceedsWithoutWriting)
{
    EXPECT_EQ(derive({}, Bytes(32, 1), {}, nullptr, 0), 0);
}

TEST(QuorvaneHkdf, NullPointerWithLengthIsRefusedAndOutputUntouched)
{
    const std::array<std::uint8_t, 8> bytes { 1, 2, 3, 4, 5, 6, 7, 8 };
    const std::uint8_t* const real = bytes.data();
    // The cast comes before the addition, which would overflow in the signed type. Only 8 bytes
    // lie behind the pointer, so such a length must be refused before anything is read.
    constexpr std::size_t huge = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
    struct Refusal {
        const char* name;
        const std::uint8_t* salt;
        std::size_t saltLength;
        const std::uint8_t* inputKeyMaterial;
        std::size_t inputKeyMaterialLength;
        const std::uint8_t* info;
        std::size_t infoLength;
        bool nullOutput;
    };
    const std::vector<Refusal> refusals {
        { "null salt", nullptr, 4, real, 8, real, 4, false },
        { "null input key material", real, 4, nullptr, 8, real, 4, false },
        { "null info", real, 4, real, 8, nullptr, 4, false },
        { "null output", real, 4, real, 8, real, 4, true },
        { "salt beyond the signed size", real, huge, real, 8, real, 4, false },
        { "info beyond the signed size", real, 4, real, 8, real, huge, false },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        Bytes output(32, untouched);
        // The output length stays 32 when the pointer is null; with length 0 a null output is
        // accepted, as the test above shows.
        EXPECT_EQ(quorvane_hkdf_sha256(refusal.salt, refusal.saltLength, refusal.inputKeyMaterial,
                      refusal.inputKeyMaterialLength, refusal.info, refusal.infoLength,
                      refusal.nullOutput ? nullptr : output.data(), output.size()),
            -1);
        EXPECT_EQ(output, Bytes(32, untouched));
    }
}

} // namespace
} // namespace tallykeep
