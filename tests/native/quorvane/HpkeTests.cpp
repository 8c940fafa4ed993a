// quorvane_core's single-shot HPKE: the RFC 9180 vectors of the same KEM and KDF with AES-128-GCM
// (the key schedule does not depend on the AEAD beyond its key length), X25519 public keys, and
// the refusals, which leave the caller's output as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "quorvane_core.h"

namespace tallykeep {
namespace {

using HexBytes::fromHex;
using HexBytes::toHex;

constexpr std::uint8_t untouched = 0xa5;
// The published vectors use the 128-bit suite; Message below defaults to the 256-bit one.
constexpr std::uint16_t aes128 = QUORVANE_HPKE_AES_128_GCM;
constexpr std::uint16_t aes256 = QUORVANE_HPKE_AES_256_GCM;

using Fields = std::map<std::string, std::string>;

// The vector file as published: "name: hex" lines whose hex may continue on the next lines;
// the setup first, then one block per "sequence number".
struct VectorFile {
    Fields setup;
    std::vector<Fields> encryptions;
};

VectorFile readVectors()
{
    std::ifstream file(TK_VECTORS_DIR "/hpke-x25519-sha256-aes128gcm-base.txt");
    // ASSERT_ macros need a function returning void, so a missing file is only noted here; the
    // maps then stay empty and the caller's at() throws.
    EXPECT_TRUE(file.good());
    VectorFile vectors;
    // Where the fields read next are stored: the setup until the first sequence number, then the
    // newest encryption.
    Fields* section = &vectors.setup;
    std::string name;
    for (std::string line; std::getline(file, line);) {
        // Reading on would store the lines of the exported values in the last encryption's map.
        if (line.rfind("#### Exported", 0) == 0) {
            break;
        }
        if (line.empty() || line[0] == '#' || line.rfind("~~~", 0) == 0) {
            continue;
        }
        const auto colon = line.find(':');
        // No colon means more hex for the field named last, which is why name is declared outside
        // the loop.
        if (colon == std::string::npos) {
            (*section)[name] += line;
            continue;
        }
        name = line.substr(0, colon);
        // The new block is opened before the value is stored, so the sequence number itself lands
        // in its own block. The pointer is taken again each time because growing the vector can
        // move the earlier maps.
        if (name == "sequence number") {
            vectors.encryptions.emplace_back();
            section = &vectors.encryptions.back();
        }
        std::string value = line.substr(colon + 1);
        // For a value that is empty or all spaces the search gives npos, and erase then clears the
        // whole string.
        value.erase(0, value.find_first_not_of(' '));
        (*section)[name] = value;
    }
    return vectors;
}

Bytes publicKeyOf(const Bytes& privateKey)
{
    Bytes publicKey(32);
    EXPECT_EQ(quorvane_x25519_public_key(
                  privateKey.data(), privateKey.size(), publicKey.data(), publicKey.size()),
        0);
    return publicKey;
}

TEST(QuorvaneHpke, SealsAndOpensTheFirstMessageOfTheRfc9180Vectors)
{
    const VectorFile vectors = readVectors();
    const Fields& setup = vectors.setup;
    // Guards against a vector file of another suite: mode 0 is HPKE's base mode, and AEAD 1 is
    // AES-128-GCM, the one passed to the calls below.
    ASSERT_EQ(setup.at("mode"), "0");
    ASSERT_EQ(setup.at("aead_id"), "1");
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(vectors.encryptions.empty());
    const Fields& first = vectors.encryptions.front();
    ASSERT_EQ(first.at("sequence number"), "0");
    // The single-shot nonce is the base nonce.
    ASSERT_EQ(first.at("nonce"), setup.at("base_nonce"));

    const Bytes ephemeral = fromHex(setup.at("skEm"));
    const Bytes recipientPrivate = fromHex(setup.at("skRm"));
    const Bytes recipientPublic = fromHex(setup.at("pkRm"));
    const Bytes info = fromHex(setup.at("info"));
    const Bytes plaintext = fromHex(first.at("pt"));
    const Bytes associatedData = fromHex(first.at("aad"));
    // Checking the key pairs first tells a fault in X25519 from one in the key schedule or the
    // AEAD.
    EXPECT_EQ(toHex(publicKeyOf(ephemeral)), setup.at("pkEm"));
    EXPECT_EQ(toHex(publicKeyOf(recipientPrivate)), setup.at("pkRm"));

    Bytes enc(32);
    Bytes ciphertext(plaintext.size() + QUORVANE_HPKE_TAG_LENGTH);
    // With the ephemeral key given, sealing is deterministic, so both outputs can be compared with
    // the published bytes.
    ASSERT_EQ(quorvane_hpke_seal_with_ephemeral(aes128, ephemeral.data(), ephemeral.size(),
                  recipientPublic.data(), recipientPublic.size(), info.data(), info.size(),
                  associatedData.data(), associatedData.size(), plaintext.data(), plaintext.size(),
                  enc.data(), enc.size(), ciphertext.data(), ciphertext.size()),
        0);
    EXPECT_EQ(toHex(enc), setup.at("enc"));
    EXPECT_EQ(toHex(ciphertext), first.at("ct"));

    // Opened with the public key computed and with it given.
    for (const bool givePublicKey : { false, true }) {
        Bytes opened(plaintext.size());
        ASSERT_EQ(quorvane_hpke_open(aes128, recipientPrivate.data(), recipientPrivate.size(),
                      givePublicKey ? recipientPublic.data() : nullptr,
                      givePublicKey ? recipientPublic.size() : 0, enc.data(), enc.size(),
                      info.data(), info.size(), associatedData.data(), associatedData.size(),
                      ciphertext.data(), ciphertext.size(), opened.data(), opened.size()),
            0);
        EXPECT_EQ(opened, plaintext);
    }
}

// One seal and one open of our own suite, with every argument in a field so that a table can
// spoil one at a time.
struct Message {
    std::uint16_t aead = aes256;
    Bytes ephemeral = Bytes(32, 0x01);
    Bytes recipientPrivate = Bytes(32, 0x02);
    // Belongs to recipientPrivate above; a test that changes one without the other breaks the
    // pair.
    Bytes recipientPublic = publicKeyOf(Bytes(32, 0x02));
    Bytes info = Bytes(100, 'i');
    Bytes associatedData;
    Bytes plaintext = Bytes(32, 0x5c);
    Bytes enc = Bytes(32, untouched);
    // 32 bytes of plaintext and 16 of tag. The core is given this exact size, and one byte more or
    // less is refused.
    Bytes ciphertext = Bytes(48, untouched);
    Bytes opened = Bytes(32, untouched);
    // Kept apart from info.size() so that a test can pass fewer bytes than info holds. Whoever
    // resizes info must set this too.
    std::size_t infoLength = 100;

    // Fills enc and ciphertext in place, which open() then reads, so open() can succeed only after
    // a successful seal() on this object or on the one it was copied from.
    std::int32_t seal()
    {
        return quorvane_hpke_seal_with_ephemeral(aead, ephemeral.data(), ephemeral.size(),
            recipientPublic.data(), recipientPublic.size(), info.data(), infoLength,
            associatedData.data(), associatedData.size(), plaintext.data(), plaintext.size(),
            enc.data(), enc.size(), ciphertext.data(), ciphertext.size());
    }
    std::int32_t open()
    {
        // The null public key with length 0 makes the core compute it from the private key.
        return quorvane_hpke_open(aead, recipientPrivate.data(), recipientPrivate.size(), nullptr,
            0, enc.data(), enc.size(), info.data(), infoLength, associatedData.data(),
            associatedData.size(), ciphertext.data(), ciphertext.size(), opened.data(),
            opened.size());
    }
};

TEST(QuorvaneHpke, SealRefusalsLeaveOutputUntouched)
{
    // The point of order 1: its shared secret with any key is all zeros.
    const Bytes lowOrderPoint(32, 0);
    // The lambdas capture nothing, so they convert to plain function pointers, and each one
    // changes only the message it is given.
    const std::vector<std::pair<const char*, void (*)(Message&)>> spoils {
        { "AEAD 0", [](Message& m) { m.aead = 0; } },
        { "AEAD 3 (ChaCha20-Poly1305)", [](Message& m) { m.aead = 3; } },
        { "31-byte ephemeral key", [](Message& m) { m.ephemeral.resize(31); } },
        { "33-byte recipient key", [](Message& m) { m.recipientPublic.resize(33); } },
        { "low-order recipient key", [](Message& m) { m.recipientPublic.assign(32, 0); } },
        { "info over the limit",
            [](Message& m) {
                m.info.assign(QUORVANE_HPKE_INFO_LIMIT + 1, 'i');
                // Without this the call would still pass 100 bytes of info, within the limit, and
                // would not be refused.
                m.infoLength = m.info.size();
            } },
        { "ciphertext one byte short", [](Message& m) { m.ciphertext.resize(47); } },
        { "ciphertext one byte long", [](Message& m) { m.ciphertext.resize(49, untouched); } },
        { "31-byte encapsulated key", [](Message& m) { m.enc.resize(31); } },
    };
    for (const auto& [name, spoil] : spoils) {
        SCOPED_TRACE(name);
        // A new message each round keeps one row's damage out of the next.
        Message message;
        spoil(message);
        EXPECT_EQ(message.seal(), -1);
        // Compared at the size the row left, since some rows resize these buffers; a byte added to
        // the ciphertext has the same fill.
        EXPECT_EQ(message.enc, Bytes(message.enc.size(), untouched));
        EXPECT_EQ(message.ciphertext, Bytes(message.ciphertext.size(), untouched));
    }
}

TEST(QuorvaneHpke, OpensOnlyTheMessageAsSealed)
{
    Message sealed;
    // Exactly the limit, which must still be accepted; the table above refuses one byte more.
    sealed.info.assign(QUORVANE_HPKE_INFO_LIMIT, 'i');
    sealed.infoLength = sealed.info.size();
    sealed.associatedData = Bytes(5, 0x33);
    ASSERT_EQ(sealed.seal(), 0);
    {
        // Opened on a copy, so that sealed.opened keeps its fill for the copies made below.
        Message same = sealed;
        ASSERT_EQ(same.open(), 0);
        EXPECT_EQ(same.opened, same.plaintext);
    }

    // The bits flipped matter. X25519 ignores the low three bits of a private key's first byte, so
    // flipping one of those would leave the same recipient; 0x40 turns 0x02 into 0x42, which is
    // another key. Ciphertext byte 0 belongs to the encrypted text and byte 47 is the last of the
    // tag.
    const std::vector<std::pair<const char*, void (*)(Message&)>> spoils {
        { "other AEAD", [](Message& m) { m.aead = aes128; } },
        { "other recipient", [](Message& m) { m.recipientPrivate[0] ^= 0x40; } },
        { "encapsulated key changed", [](Message& m) { m.enc[31] ^= 0x01; } },
        { "low-order encapsulated key", [](Message& m) { m.enc.assign(32, 0); } },
        { "ciphertext changed", [](Message& m) { m.ciphertext[0] ^= 0x80; } },
        { "tag changed", [](Message& m) { m.ciphertext[47] ^= 0x01; } },
        { "info changed", [](Message& m) { m.info[0] = 'j'; } },
        { "info one byte shorter", [](Message& m) { --m.infoLength; } },
        { "associated data changed", [](Message& m) { m.associatedData[4] ^= 0x01; } },
        { "associated data missing", [](Message& m) { m.associatedData.clear(); } },
        { "output one byte long", [](Message& m) { m.opened.resize(33, untouched); } },
        { "ciphertext shorter than a tag",
            [](Message& m) {
                // Fifteen bytes cannot hold the 16-byte tag, and 15 - 16 in an unsigned size would
                // wrap to a huge plaintext length.
                m.ciphertext.resize(15);
                m.opened.clear();
            } },
    };
    for (const auto& [name, spoil] : spoils) {
        SCOPED_TRACE(name);
        Message message = sealed;
        spoil(message);
        EXPECT_EQ(message.open(), -1);
        // Holds for a failed tag check as well as for a bad argument: no unauthenticated plaintext
        // may reach the caller.
        EXPECT_EQ(message.opened, Bytes(message.opened.size(), untouched));
    }

    // A public key given that is not the private key's own changes the KEM context.
    Message wrongPublic = sealed;
    Bytes otherPublic = publicKeyOf(Bytes(32, 0x03));
    EXPECT_EQ(
        quorvane_hpke_open(aes256, wrongPublic.recipientPrivate.data(), 32, otherPublic.data(), 32,
            wrongPublic.enc.data(), 32, wrongPublic.info.data(), wrongPublic.infoLength,
            wrongPublic.associatedData.data(), wrongPublic.associatedData.size(),
            wrongPublic.ciphertext.data(), 48, wrongPublic.opened.data(), 32),
        -1);
}

TEST(QuorvaneHpke, EveryMessageHasAFreshEphemeralKey)
{
    const Bytes recipientPrivate(32, 0x07);
    const Bytes recipientPublic = publicKeyOf(recipientPrivate);
    const Bytes plaintext(32, 0x42);
    std::vector<Bytes> encapsulatedKeys;
    // Both rounds seal the same plaintext to the same recipient, so only the ephemeral key drawn
    // inside the core can make the encapsulated keys differ. Each round is also opened, to show
    // that the key sent is the one used.
    for (int round = 0; round < 2; ++round) {
        Bytes enc(32);
        Bytes ciphertext(48);
        // Info and associated data may be null when their length is 0.
        ASSERT_EQ(quorvane_hpke_seal(aes256, recipientPublic.data(), 32, nullptr, 0, nullptr, 0,
                      plaintext.data(), plaintext.size(), enc.data(), 32, ciphertext.data(), 48),
            0);
        Bytes opened(32);
        ASSERT_EQ(quorvane_hpke_open(aes256, recipientPrivate.data(), 32, nullptr, 0, enc.data(),
                      32, nullptr, 0, nullptr, 0, ciphertext.data(), 48, opened.data(), 32),
            0);
        EXPECT_EQ(opened, plaintext);
        encapsulatedKeys.push_back(enc);
    }
    EXPECT_NE(encapsulatedKeys[0], encapsulatedKeys[1]);
}

TEST(QuorvaneHpke, PublicKeyNeedsThirtyTwoBytesEachWay)
{
    // Both buffers have 33 bytes so that the calls claiming 33 stay within real memory.
    const Bytes privateKey(33, 0x09);
    Bytes publicKey(33, untouched);
    EXPECT_EQ(quorvane_x25519_public_key(privateKey.data(), 31, publicKey.data(), 32), -1);
    EXPECT_EQ(quorvane_x25519_public_key(privateKey.data(), 33, publicKey.data(), 32), -1);
    EXPECT_EQ(quorvane_x25519_public_key(privateKey.data(), 32, publicKey.data(), 33), -1);
    EXPECT_EQ(quorvane_x25519_public_key(nullptr, 32, publicKey.data(), 32), -1);
    // The four refused calls share this buffer, so one check at the end covers them all.
    EXPECT_EQ(publicKey, Bytes(33, untouched));
}

} // namespace
} // namespace tallykeep
