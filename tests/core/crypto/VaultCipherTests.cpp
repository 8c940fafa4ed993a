// VaultCipher: the sealed box's layout and binding, key derivation and random bytes.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "HexBytes.h"
#include "VaultErrorCase.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "quorvane_core.h"

namespace tallykeep {
namespace {

// Seals plaintexts with VaultCipher and opens the boxes again, then checks key derivation and
// random bytes on their own. The sealing tests share this 32-byte key and the context below; both
// are constants, so the test that needs a nearly equal key changes a copy. A box holds a 12-byte
// nonce, the ciphertext and a 16-byte tag, and open must be given the same key and context as
// seal. Refusals go through vaultErrorOf, which takes the failing call as a lambda and gives the
// error case to compare.
const Bytes key(32, 0x5a);
const Bytes context = bytesOf("io.example/vault/v1");

TEST(VaultCipher, SealedBoxIsNonceCiphertextAndTag)
{
    const Bytes plaintext = bytesOf("secret document");
    const Bytes box = VaultCipher::seal(plaintext, key, context);
    // The overhead is 12 nonce bytes and 16 tag bytes, so the 15-byte text makes a box of 43.
    ASSERT_EQ(box.size(), plaintext.size() + 28);
    EXPECT_EQ(VaultCipher::open(box, key, context), plaintext);

    // The same bytes the bare cipher makes under that nonce: nothing else is in the box.
    Bytes expected(plaintext.size() + 16);
    // The nonce is random, so the expected bytes can be made only by reading it back from the
    // front of the box. The tag follows the ciphertext, which makes 15 + 16 = 31 bytes to compare
    // from offset 12 on.
    ASSERT_EQ(
        quorvane_aes256gcm_encrypt(key.data(), key.size(), box.data(), 12, context.data(),
            context.size(), plaintext.data(), plaintext.size(), expected.data(), expected.size()),
        0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), box.begin() + 12));
}

TEST(VaultCipher, EmptyPlaintextSealsToTwentyEightBytes)
{
    const Bytes box = VaultCipher::seal({}, key, context);
    EXPECT_EQ(box.size(), 28u);
    EXPECT_TRUE(VaultCipher::open(box, key, context).empty());
    EXPECT_TRUE(VaultCipher::open(VaultCipher::seal({}, key, {}), key, {}).empty());
}

TEST(VaultCipher, EverySealDrawsAFreshNonce)
{
    const Bytes plaintext = bytesOf("same");
    const Bytes first = VaultCipher::seal(plaintext, key, context);
    const Bytes second = VaultCipher::seal(plaintext, key, context);
    EXPECT_NE(first, second);
    // Comparing the boxes alone would not show which part differs, so the nonces are compared too.
    // AES-GCM must not use a nonce twice under one key: two such ciphertexts reveal the XOR of
    // their plaintexts.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 12, second.begin()));
    EXPECT_EQ(VaultCipher::open(first, key, context), plaintext);
    EXPECT_EQ(VaultCipher::open(second, key, context), plaintext);
}

TEST(VaultCipher, OpenRejectsForeignDamagedAndShortBoxes)
{
    const Bytes box = VaultCipher::seal(bytesOf("payload"), key, context);
    Bytes otherKey = key;
    otherKey[31] ^= 1;
    Bytes flippedTag = box;
    flippedTag.back() ^= 0x80;
    const Bytes emptyBox = VaultCipher::seal({}, key, context);
    Bytes emptyBoxWrongTag = emptyBox;
    // With no ciphertext the tag fills bytes 12 to 27, so byte 20 lies inside it and only the tag
    // check can refuse this box.
    emptyBoxWrongTag[20] ^= 1;

    EXPECT_EQ(vaultErrorOf([&] { VaultCipher::open(box, otherKey, context); }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { VaultCipher::open(box, key, bytesOf("io.example/vault/v2")); }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(
        vaultErrorOf([&] { VaultCipher::open(box, key, {}); }), VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { VaultCipher::open(flippedTag, key, context); }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { VaultCipher::open(emptyBoxWrongTag, key, context); }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] {
        // 27 bytes, one short of the smallest box there can be.
        VaultCipher::open(Bytes(emptyBox.begin(), emptyBox.end() - 1), key, context);
    }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(
        vaultErrorOf([&] { VaultCipher::open({}, key, context); }), VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { VaultCipher::open(box, Bytes(16, 0x5a), context); }),
        VaultError::Case::invalidVault);
}

TEST(VaultCipher, SealRefusesKeysThatAreNot32Bytes)
{
    for (const std::size_t length : { 0u, 16u, 31u, 33u }) {
        EXPECT_EQ(vaultErrorOf([&] { VaultCipher::seal(bytesOf("x"), Bytes(length, 1), context); }),
            VaultError::Case::invalidVault);
    }
}

TEST(VaultCipher, DeriveKeyIsHkdfSha256To32Bytes)
{
    // RFC 5869 case 1, whose first 32 output bytes are the 32-byte derivation.
    Bytes salt;
    // The salt is the 13 bytes 00 to 0c, and the info below is the 10 bytes f0 to f9.
    for (std::uint8_t value = 0; value < 13; ++value) {
        salt.push_back(value);
    }
    Bytes info;
    for (std::uint8_t value = 0xf0; value < 0xfa; ++value) {
        info.push_back(value);
    }
    const Bytes derived = VaultCipher::deriveKey(Bytes(22, 0x0b), salt, info);
    EXPECT_EQ(HexBytes::toHex(derived),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");

    const Bytes seed(32, 7);
    const Bytes purpose = bytesOf("purpose");
    // HKDF takes a missing salt as 32 zero bytes, the length of a SHA-256 digest, so both calls
    // must agree.
    EXPECT_EQ(VaultCipher::deriveKey(seed, {}, purpose),
        VaultCipher::deriveKey(seed, Bytes(32, 0), purpose));
    EXPECT_NE(VaultCipher::deriveKey(seed, bytesOf("a"), purpose),
        VaultCipher::deriveKey(seed, bytesOf("b"), purpose));
}

TEST(VaultCipher, RandomBytesGivesTheCountAsked)
{
    EXPECT_TRUE(VaultCipher::randomBytes(0).empty());
    const Bytes first = VaultCipher::randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, VaultCipher::randomBytes(32));
    // Larger than one getrandom call returns at once, so the loop is exercised.
    EXPECT_EQ(VaultCipher::randomBytes(40u << 20).size(), 40u << 20);
}

} // namespace
} // namespace tallykeep
