// The managed recovery key: its text and parser, the proof and recovery envelope derived from the
// seed (pinned by an independent HKDF), and snapshots sealed for one vault, epoch and revision.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "VaultErrorCase.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultCrypto.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// The seed is 00 01 … 1f. Its 32 bytes all differ, so a swapped, shifted or dropped byte changes
// the text and the proof; a seed of one repeated byte would hide a swap.
Bytes countingSeed()
{
    Bytes seed;
    for (std::uint8_t value = 0; value < 32; ++value) {
        seed.push_back(value);
    }
    return seed;
}

// Must stay above the key and the snapshots below. Constants at namespace scope in one source file
// are initialised from top to bottom, and both of those copy this id while they are built.
const std::string vaultID = ManagedKeyEncoding::encode(Bytes(32, 0x11));
const ManagedRecoveryKey key { vaultID, countingSeed() };

// Puts a string of any length in place of each match. An empty string deletes the character, and a
// multi-byte one such as the no-break space can stand in for a dash.
std::string replaced(std::string text, char from, const std::string& to)
{
    std::string result;
    for (const char c : text) {
        result += c == from ? to : std::string(1, c);
    }
    return result;
}

TEST(ManagedRecoveryKey, TextIsThePrefixAndTwoGroupedKeys)
{
    // Dereferencing is allowed because the id and the seed are both well formed; the last two
    // checks of this test show when there is no text.
    const std::string text = *key.text();
    // 133 is 4 for "QV2-", 64 for each of the two keys and 1 for the dash between them. A 32-byte
    // key takes 52 Base32 characters, and 12 separators bring it to 64.
    EXPECT_EQ(text.size(), 133U);
    EXPECT_EQ(text,
        "QV2-" + VaultCrypto::recoveryKey(Bytes(32, 0x11)) + "-"
            + VaultCrypto::recoveryKey(countingSeed()));
    EXPECT_EQ(ManagedRecoveryKey::parse(text), key);

    // An id one character short, or a seed of 31 bytes, gives no text at all instead of an
    // exception or a text the parser would refuse later.
    EXPECT_EQ((ManagedRecoveryKey { vaultID.substr(1), countingSeed() }.text()), std::nullopt);
    EXPECT_EQ((ManagedRecoveryKey { vaultID, Bytes(31, 1) }.text()), std::nullopt);
}

TEST(ManagedRecoveryKey, ParserAcceptsAnySpacingAndCase)
{
    const std::string text = *key.text();
    std::string lower = text;
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // substr(3) keeps the dash after the prefix so that it is replaced too, while substr(4) drops
    // it. The no-break space is two bytes in UTF-8, so the parser has to recognise the pair, not
    // just single ASCII separators.
    const std::string accepted[] = {
        lower,
        "QV2-" + replaced(text.substr(4), '-', " "),
        "  QV2" + replaced(text.substr(3), '-', "\n") + "\n",
        replaced(text, '-', ""),
        replaced(text, '-', "\u00a0"),
        "QV2" + text.substr(4),
    };
    for (const std::string& typed : accepted) {
        EXPECT_EQ(ManagedRecoveryKey::parse(typed), key) << typed;
    }
}

TEST(ManagedRecoveryKey, ParserRefusesEverythingElse)
{
    const std::string text = *key.text();
    // 51 Base32 characters carry 255 of the 256 bits, so the 52nd holds one data bit and four
    // spare ones. 'B' stands for 00001, which sets the lowest spare bit.
    std::string spareBitsSet = text;
    // The last character of a 32-byte key carries four spare bits, which must be zero.
    spareBitsSet.back() = 'B';
    // The seed begins with zero bytes, so its text holds an 'A' to turn into the foreign character
    // '0'. Spaces are otherwise skipped, so refusing 4096 of them shows a bound on the raw input,
    // not on the key characters.
    const std::string refused[] = {
        text.substr(0, text.size() - 1),
        text + "A",
        "QV3" + text.substr(3),
        VaultCrypto::recoveryKey(countingSeed()),
        "QV2-" + VaultCrypto::recoveryKey(countingSeed()),
        spareBitsSet,
        replaced(text, 'A', "0"),
        text + std::string(4096, ' '),
        "",
    };
    for (const std::string& typed : refused) {
        // 140 characters show the full key in a failure message, yet cut off the 4096 spaces.
        EXPECT_EQ(vaultErrorOf([&] { ManagedRecoveryKey::parse(typed); }),
            VaultError::Case::invalidRecoveryKey)
            << typed.substr(0, 140);
    }
}

TEST(ManagedRecoveryKey, ProofIsStableAndNamesVaultAndSeed)
{
    // HKDF-SHA256 of the seed, salted with the managed-vault label and the vault id, computed
    // independently.
    EXPECT_EQ(key.proof(), "91u6wKMaDIXKvwvFR8LMRXWic_2jt8MswAO77qEDpNU");
    EXPECT_EQ(key.proof(), key.proof());
    // Each variant changes a single input. A derivation that left out the vault id or the seed
    // would give one of them the same proof.
    const ManagedRecoveryKey otherVault { ManagedKeyEncoding::encode(Bytes(32, 0x12)),
        countingSeed() };
    const ManagedRecoveryKey otherSeed { vaultID, Bytes(32, 0x01) };
    EXPECT_NE(otherVault.proof(), key.proof());
    EXPECT_NE(otherSeed.proof(), key.proof());
}

TEST(ManagedRecoveryKey, EnvelopeOpensOnlyWithTheSameSeedVaultAndEpoch)
{
    const Bytes vaultKey(32, 0x5a);
    const Bytes envelope = key.seal(vaultKey, 7);
    // 32 bytes of vault key plus the 28 bytes the cipher adds.
    EXPECT_EQ(envelope.size(), 60U);
    // Sealing the same key twice gives different bytes, so envelopes can't be compared to learn
    // whether they hold the same key.
    EXPECT_NE(key.seal(vaultKey, 7), envelope);
    EXPECT_EQ(key.open(envelope, 7), vaultKey);

    // The envelope key is the same independent HKDF with the envelope's purpose word, and the
    // associated data the recovery label, the vault id and the epoch.
    const Bytes envelopeKey
        = *ManagedKeyEncoding::decode("HqcHPuLoEnVXJ-4bkSeveZxAUMPGw4kwHMMkAE7_QXM");
    // Opening with the bare cipher pins the derived key and the associated data, down to the
    // decimal epoch after the last bar. If both sides of the class changed together, a plain round
    // trip would still pass while envelopes sealed earlier stopped opening.
    EXPECT_EQ(
        VaultCipher::open(envelope, envelopeKey,
            viewOf("io.quorvane.authenticator/managed-recovery-envelope/v2|" + vaultID + "|7")),
        vaultKey);

    const ManagedRecoveryKey otherVault { ManagedKeyEncoding::encode(Bytes(32, 0x12)),
        countingSeed() };
    const ManagedRecoveryKey otherSeed { vaultID, Bytes(32, 0x01) };
    // The first three change the seed, the vault and the epoch in turn; then come envelopes of 59
    // and 61 bytes around the required 60, and vault keys of 31 and 33 bytes. All report the same
    // case, so a caller can't tell a wrong key from a damaged envelope.
    const std::vector<std::function<void()>> refusals {
        [&] { otherSeed.open(envelope, 7); },
        [&] { otherVault.open(envelope, 7); },
        [&] { key.open(envelope, 8); },
        [&] { key.open(Bytes(envelope.begin(), envelope.end() - 1), 7); },
        [&] { key.open(Bytes(61, 0), 7); },
        [&] { key.seal(Bytes(31, 1), 7); },
        [&] { key.seal(Bytes(33, 1), 7); },
    };
    for (std::size_t index = 0; index < refusals.size(); ++index) {
        EXPECT_EQ(vaultErrorOf(refusals[index]), VaultError::Case::invalidVault) << index;
    }
}

// The entry's UUID is fixed, so two calls with the same text compare equal and serialise to the
// same length, which the size checks below depend on.
VaultDocument sampleDocument(std::string uri = "otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV")
{
    VaultDocument document;
    document.entries.push_back(CodeEntry { *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0"),
        SecureString(uri.begin(), uri.end()) });
    return document;
}

// Bound to one vault, key and epoch 2. The revision is no part of the object and has to be passed
// to each seal and open.
const ManagedVaultCrypto snapshots { vaultID, Bytes(32, 0x77), 2 };

TEST(ManagedVaultCrypto, SnapshotOpensOnlyForItsVaultEpochAndRevision)
{
    const Bytes sealed = snapshots.seal(sampleDocument(), 5);
    EXPECT_EQ(snapshots.open(sealed, 5), sampleDocument());
    EXPECT_EQ(sealed.size(), Json::write(sampleDocument().toJson()).size() + 28);

    // The epoch and vault variants reuse the real key, so their refusal can come only from what
    // the snapshot is bound to, not from a key mismatch.
    const ManagedVaultCrypto otherEpoch { vaultID, snapshots.key, 3 };
    const ManagedVaultCrypto otherVault { ManagedKeyEncoding::encode(Bytes(32, 0x12)),
        snapshots.key, 2 };
    const ManagedVaultCrypto otherKey { vaultID, Bytes(32, 0x78), 2 };
    // Both neighbours of revision 5 fail, so an older snapshot can't be passed off as a newer one
    // or the reverse. 27 bytes is one less than the cipher's own overhead.
    const std::vector<std::function<void()>> refusals {
        [&] { snapshots.open(sealed, 6); },
        [&] { snapshots.open(sealed, 4); },
        [&] { otherEpoch.open(sealed, 5); },
        [&] { otherVault.open(sealed, 5); },
        [&] { otherKey.open(sealed, 5); },
        [&] { snapshots.open(Bytes(27, 0), 5); },
    };
    for (std::size_t index = 0; index < refusals.size(); ++index) {
        EXPECT_EQ(vaultErrorOf(refusals[index]), VaultError::Case::invalidVault) << index;
    }
}

TEST(ManagedVaultCrypto, OpenedSnapshotThatIsNoDocumentReportsWhy)
{
    // Seals any text under the right key and the associated data for epoch 2, revision 9.
    // Decryption then succeeds, and a failure must come from reading the plaintext; the opens
    // below have to ask for revision 9.
    const auto sealedAs = [](std::string_view plaintext) {
        return VaultCipher::seal(viewOf(plaintext), snapshots.key,
            viewOf("io.quorvane.authenticator/managed-snapshot/v2|" + vaultID + "|2|9"));
    };
    EXPECT_EQ(snapshots.open(sealedAs(R"({"entries":[],"version":1})"), 9), VaultDocument {});
    // Text that isn't JSON surfaces as a decode error, whereas a well-formed document with version
    // 2 is reported as an invalid vault.
    EXPECT_THROW(snapshots.open(sealedAs("not a document"), 9), JsonDecodeError);
    EXPECT_EQ(vaultErrorOf([&] { snapshots.open(sealedAs(R"({"entries":[],"version":2})"), 9); }),
        VaultError::Case::invalidVault);
}

TEST(ManagedVaultCrypto, SnapshotLimitIsInclusive)
{
    const std::string prefix = "otpauth://totp/a?secret=";
    // Measured on the serialised document, so anything the JSON writer adds to the prefix is
    // counted. Each 'A' appended later adds exactly one byte.
    const std::size_t baseSize = Json::write(sampleDocument(prefix).toJson()).size();
    const std::size_t fillToLimit
        = VaultCrypto::maximumSnapshotSize - VaultCipher::overhead - baseSize;
    // The limit of 524288 bytes applies to the sealed size, cipher overhead included. One more 'A'
    // would make 524289, which seal refuses.
    EXPECT_EQ(
        snapshots.seal(sampleDocument(prefix + std::string(fillToLimit, 'A')), 1).size(), 524288U);
    EXPECT_EQ(vaultErrorOf([&] {
        snapshots.seal(sampleDocument(prefix + std::string(fillToLimit + 1, 'A')), 1);
    }),
        VaultError::Case::backupTooLarge);
}

} // namespace
} // namespace tallykeep
