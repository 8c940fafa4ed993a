// quorvane_core's AES-256-GCM: published vectors, the argument rules, and that a refused or
// unauthentic call leaves the caller's output as it was.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "HexBytes.h"
#include "quorvane_core.h"

namespace tallykeep {
namespace {

using HexBytes::fromHex;
using HexBytes::toHex;

// Checks the quorvane AES-256-GCM calls through their raw pointer-and-length interface, where 0
// means success and -1 a refusal. Known-answer vectors fix the output format, ciphertext followed
// by a 16-byte tag. The refusal tests first make a call that works, refill the output with the
// marker byte below, spoil one thing, and expect -1 with the marker intact. Buffers owns the
// memory, GcmCall borrows it, and Spoil changes a GcmCall in place. The last test repeats round
// trips and tampering on four threads at once.
constexpr std::uint8_t untouched = 0xa5;
// One more than the largest signed size, so the value turns negative if it is converted to a
// signed length of the same width.
constexpr std::size_t hugeLength = static_cast<std::size_t>(PTRDIFF_MAX) + 1;

// The AES-256 test cases 13 to 16 published with GCM (96-bit IV, 128-bit tag).
struct GcmVector {
    std::string name;
    // This and the fields below are hex text, two characters per byte, so a 64-character key gives
    // the 32 bytes that AES-256 takes.
    std::string key;
    std::string nonce;
    std::string associatedData;
    std::string plaintext;
    std::string ciphertext;
    std::string tag;
};

const std::string vectorKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const std::string vectorPlaintext
    = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const std::string vectorCiphertext
    = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

const std::string zeroKey(64, '0');
const std::string zeroNonce(24, '0');

// Built from the strings above, which must stay defined earlier in this file because such globals
// are initialised in order of definition. In case 16, 120 hex characters are 60 bytes: three full
// blocks and a last one of 12 bytes.
const std::array<GcmVector, 4> gcmVectors { {
    { "case 13: empty", zeroKey, zeroNonce, "", "", "", "530f8afbc74536b9a963b4f1c4cb738b" },
    { "case 14: one zero block", zeroKey, zeroNonce, "", "00000000000000000000000000000000",
        "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919" },
    { "case 15: four blocks", vectorKey, "cafebabefacedbaddecaf888", "", vectorPlaintext,
        vectorCiphertext, "b094dac5d93471bdec1a502270e3cc6c" },
    { "case 16: partial block with associated data", vectorKey, "cafebabefacedbaddecaf888",
        "feedfacedeadbeeffeedfacedeadbeefabaddad2", vectorPlaintext.substr(0, 120),
        vectorCiphertext.substr(0, 120), "76fc6ece0f4e1768cddf8853bb2d551b" },
} };

// One call's arguments, so that a table can spoil one of them at a time.
struct GcmCall {
    // The pointers are borrowed, so the buffers behind them must outlive the call and must not be
    // reallocated while it is in use.
    const std::uint8_t* key;
    std::size_t keyLength;
    const std::uint8_t* nonce;
    std::size_t nonceLength;
    const std::uint8_t* associatedData;
    std::size_t associatedDataLength;
    const std::uint8_t* input;
    std::size_t inputLength;
    std::uint8_t* output;
    std::size_t outputLength;

    // Const covers only the struct's own members; the call still writes through the output
    // pointer.
    std::int32_t encrypt() const
    {
        return quorvane_aes256gcm_encrypt(key, keyLength, nonce, nonceLength, associatedData,
            associatedDataLength, input, inputLength, output, outputLength);
    }
    std::int32_t decrypt() const
    {
        return quorvane_aes256gcm_decrypt(key, keyLength, nonce, nonceLength, associatedData,
            associatedDataLength, input, inputLength, output, outputLength);
    }
};

struct Spoil {
    const char* name;
    // A plain function pointer, so the lambdas in the tables must not capture anything.
    void (*apply)(GcmCall&);
};

// Buffers larger than any call uses, so a length one too long still points at real memory.
struct Buffers {
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(64, 0x11);
    std::vector<std::uint8_t> nonce = std::vector<std::uint8_t>(32, 0x22);
    std::vector<std::uint8_t> associatedData = std::vector<std::uint8_t>(32, 0x33);
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(64, 0x44);
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(96, untouched);

    // Only the first 32, 12 and 5 bytes of key, nonce and associated data are used. The associated
    // data is deliberately not empty: a null pointer is refused only when its length is not zero.
    // Sealing 10 bytes takes call(10, 26), and opening them again takes call(26, 10).
    GcmCall call(std::size_t inputLength, std::size_t outputLength)
    {
        return { key.data(), 32, nonce.data(), 12, associatedData.data(), 5, input.data(),
            inputLength, output.data(), outputLength };
    }
    // Compares all 96 bytes, so a write past the stated output length is noticed as well.
    bool outputUntouched() const
    {
        return output == std::vector<std::uint8_t>(output.size(), untouched);
    }
};

// Spoils that apply to both directions.
const std::vector<Spoil> commonSpoils {
    { "31-byte key", [](GcmCall& call) { call.keyLength = 31; } },
    { "33-byte key", [](GcmCall& call) { call.keyLength = 33; } },
    { "null key", [](GcmCall& call) { call.key = nullptr; } },
    { "11-byte nonce", [](GcmCall& call) { call.nonceLength = 11; } },
    { "13-byte nonce", [](GcmCall& call) { call.nonceLength = 13; } },
    { "null nonce", [](GcmCall& call) { call.nonce = nullptr; } },
    { "null associated data", [](GcmCall& call) { call.associatedData = nullptr; } },
    { "associated data beyond the signed size",
        [](GcmCall& call) { call.associatedDataLength = hugeLength; } },
    { "null input", [](GcmCall& call) { call.input = nullptr; } },
    { "null output", [](GcmCall& call) { call.output = nullptr; } },
    { "output one byte short", [](GcmCall& call) { --call.outputLength; } },
    { "output one byte long", [](GcmCall& call) { ++call.outputLength; } },
};

TEST(QuorvaneAesGcm, EncryptAndDecryptReproduceGcmVectors)
{
    for (const auto& vector : gcmVectors) {
        SCOPED_TRACE(vector.name);
        const Bytes key = fromHex(vector.key);
        const Bytes nonce = fromHex(vector.nonce);
        const Bytes associatedData = fromHex(vector.associatedData);
        const Bytes plaintext = fromHex(vector.plaintext);

        Bytes sealed(plaintext.size() + 16);
        ASSERT_EQ(quorvane_aes256gcm_encrypt(key.data(), key.size(), nonce.data(), nonce.size(),
                      associatedData.data(), associatedData.size(), plaintext.data(),
                      plaintext.size(), sealed.data(), sealed.size()),
            0);
        // Fixes the layout: the tag comes directly after the ciphertext, with nothing in between.
        EXPECT_EQ(toHex(sealed), vector.ciphertext + vector.tag);

        Bytes opened(plaintext.size());
        ASSERT_EQ(quorvane_aes256gcm_decrypt(key.data(), key.size(), nonce.data(), nonce.size(),
                      associatedData.data(), associatedData.size(), sealed.data(), sealed.size(),
                      opened.data(), opened.size()),
            0);
        EXPECT_EQ(opened, plaintext);
    }
}

// A null pointer with length 0 is accepted for associated data, input and output, unlike the null
// spoils above, which keep a length above zero. Sealing nothing still yields a 16-byte tag, which
// must match case 13.
TEST(QuorvaneAesGcm, EmptyBuffersMayBeNull)
{
    const Bytes key(32, 0);
    const Bytes nonce(12, 0);
    std::array<std::uint8_t, 16> tag {};
    const std::int32_t sealed = quorvane_aes256gcm_encrypt(
        key.data(), 32, nonce.data(), 12, nullptr, 0, nullptr, 0, tag.data(), tag.size());
    ASSERT_EQ(sealed, 0);
    EXPECT_EQ(toHex(tag), gcmVectors[0].tag);
    const std::int32_t opened = quorvane_aes256gcm_decrypt(
        key.data(), 32, nonce.data(), 12, nullptr, 0, tag.data(), tag.size(), nullptr, 0);
    EXPECT_EQ(opened, 0);
}

TEST(QuorvaneAesGcm, EncryptRefusalsLeaveOutputUntouched)
{
    std::vector<Spoil> spoils = commonSpoils;
    spoils.push_back({ "plaintext beyond the signed size", [](GcmCall& call) {
                          call.inputLength = hugeLength;
                          // The output length still fits the input length, so a mismatch between
                          // the two can't be what causes the refusal.
                          call.outputLength = hugeLength + 16;
                      } });
    spoils.push_back({ "output length wrapping around", [](GcmCall& call) {
                          // With a 64-bit size, SIZE_MAX - 7 plus the 16-byte tag wraps round to
                          // 8, exactly the output length given. A check that adds without looking
                          // for overflow would let this call through.
                          call.inputLength = SIZE_MAX - 7;
                          call.outputLength = 8;
                      } });
    // Beyond GCM's 2^39 - 256 bits: refused before a byte is read or written.
    spoils.push_back({ "plaintext beyond the mode's limit", [](GcmCall& call) {
                          // The limit is 2^36 - 32 bytes, so this is one byte too many. The real
                          // input buffer holds 64 bytes, so the refusal has to come from the
                          // length alone.
                          call.inputLength = (std::size_t { 1 } << 36) - 31;
                          call.outputLength = call.inputLength + 16;
                      } });
    for (const auto& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        Buffers buffers;
        GcmCall call = buffers.call(10, 26);
        ASSERT_EQ(call.encrypt(), 0) << "the unspoilt call must succeed";
        // Refilling at the same size keeps the vector's storage, so the output pointer already
        // held by the call stays valid.
        buffers.output.assign(buffers.output.size(), untouched);
        spoil.apply(call);
        EXPECT_EQ(call.encrypt(), -1);
        EXPECT_TRUE(buffers.outputUntouched());
    }
}

TEST(QuorvaneAesGcm, DecryptRefusalsLeaveOutputUntouched)
{
    std::vector<Spoil> spoils = commonSpoils;
    spoils.push_back({ "input shorter than a tag", [](GcmCall& call) {
                          // One byte less than a tag: subtracting 16 from this length without a
                          // check would wrap to a huge plaintext size.
                          call.inputLength = 15;
                          call.outputLength = 0;
                      } });
    spoils.push_back({ "input beyond the signed size", [](GcmCall& call) {
                          call.inputLength = hugeLength;
                          call.outputLength = hugeLength - 16;
                      } });
    for (const auto& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        Buffers buffers;
        ASSERT_EQ(buffers.call(10, 26).encrypt(), 0);
        // Moves the sealed 10 + 16 bytes into the input buffer, so that the next call opens a
        // genuine box.
        std::copy_n(buffers.output.begin(), 26, buffers.input.begin());
        buffers.output.assign(buffers.output.size(), untouched);
        GcmCall call = buffers.call(26, 10);
        ASSERT_EQ(call.decrypt(), 0) << "the unspoilt call must succeed";
        buffers.output.assign(buffers.output.size(), untouched);
        spoil.apply(call);
        EXPECT_EQ(call.decrypt(), -1);
        EXPECT_TRUE(buffers.outputUntouched());
    }
}

TEST(QuorvaneAesGcm, DecryptRejectsEveryFlippedBit)
{
    Buffers buffers;
    ASSERT_EQ(buffers.call(10, 26).encrypt(), 0);
    std::copy_n(buffers.output.begin(), 26, buffers.input.begin());
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>*>> parts {
        { "key", &buffers.key }, { "nonce", &buffers.nonce },
        { "associated data", &buffers.associatedData }, { "ciphertext and tag", &buffers.input }
    };
    // Must match the order of the parts above and the lengths set in Buffers::call. A flip beyond
    // the used length would not affect the call, which would then succeed and fail the test.
    const std::array<std::size_t, 4> usedLengths { 32, 12, 5, 26 };
    for (std::size_t part = 0; part < parts.size(); ++part) {
        auto& bytes = *parts[part].second;
        for (std::size_t bit = 0; bit < usedLengths[part] * 8; ++bit) {
            SCOPED_TRACE(std::string(parts[part].first) + " bit " + std::to_string(bit));
            buffers.output.assign(buffers.output.size(), untouched);
            // Bit 13, for example, is mask 0x20 in byte 1. The same XOR after the call restores
            // the byte, so just one bit is wrong at a time.
            bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_EQ(buffers.call(26, 10).decrypt(), -1);
            bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            ASSERT_TRUE(buffers.outputUntouched());
        }
    }
    // Succeeds only if each flip was undone, which shows that the refusals above came from the
    // single flipped bit.
    EXPECT_EQ(buffers.call(26, 10).decrypt(), 0);
}

// Opening holds plaintext in a buffer that grows per thread up to a ceiling; larger boxes get one
// of their own. Sizes that grow, shrink and cross the ceiling, on several threads at once.
TEST(QuorvaneAesGcm, RoundTripsAcrossBufferSizesAndThreads)
{
    const std::vector<std::size_t> sizes { 1, 100, 1 << 20, (1 << 20) + 1, 5000, 3 << 19, 16 };
    // Reports through its return value because the fatal ASSERT macros can't be used in a function
    // that returns a value. Each thread passes its own seed, so plaintext mixed up between threads
    // would show as a mismatch.
    auto roundTrips = [&sizes](std::uint8_t seed) {
        const std::vector<std::uint8_t> key(32, seed);
        const std::vector<std::uint8_t> nonce(12, seed);
        for (const std::size_t size : sizes) {
            std::vector<std::uint8_t> plaintext(size);
            for (std::size_t index = 0; index < size; ++index) {
                // Wraps modulo 256: with seed 1, index 9 gives 280, stored as 24.
                plaintext[index] = static_cast<std::uint8_t>(index * 31 + seed);
            }
            std::vector<std::uint8_t> sealed(size + 16);
            std::vector<std::uint8_t> opened(size, untouched);
            if (quorvane_aes256gcm_encrypt(key.data(), 32, nonce.data(), 12, nullptr, 0,
                    plaintext.data(), size, sealed.data(), sealed.size())
                    != 0
                || quorvane_aes256gcm_decrypt(key.data(), 32, nonce.data(), 12, nullptr, 0,
                       sealed.data(), sealed.size(), opened.data(), size)
                    != 0
                || opened != plaintext) {
                return false;
            }
            // For these sizes, all at least 1, the middle index lies in the ciphertext and not in
            // the tag. The refused call must leave the marker bytes in place, not the plaintext it
            // worked out.
            sealed[size / 2] ^= 1;
            std::fill(opened.begin(), opened.end(), untouched);
            if (quorvane_aes256gcm_decrypt(key.data(), 32, nonce.data(), 12, nullptr, 0,
                    sealed.data(), sealed.size(), opened.data(), size)
                    != -1
                || opened != std::vector<std::uint8_t>(size, untouched)) {
                return false;
            }
        }
        return true;
    };
    // Elements of a bool array are separate objects that threads may write at the same time; a
    // std::vector<bool> packs them into shared bytes and would be a data race.
    std::array<bool, 4> results {};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, index] { results[index] = roundTrips(std::uint8_t(index + 1)); });
    }
    for (auto& thread : threads) {
        // Joining comes before the results are read, and while the locals captured by reference
        // still exist.
        thread.join();
    }
    EXPECT_EQ(results, (std::array<bool, 4> { true, true, true, true }));
}

} // namespace
} // namespace tallykeep
