// The signed share manifest: the participant identity digest, the exact signed bytes, validation,
// verification in its order, and a participant's lookup of its own grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitLabels.h"
#include "cloudkit/CloudKitShareManifest.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "common/Base64.h"
#include "crypto/Ed25519.h"
#include "crypto/HPKE.h"
#include "crypto/SHA256.h"
#include "managed/ManagedKeyEncoding.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// The owner's signing key for the tests below that sign. The public key and signature pinned in
// PayloadAndSignatureArePinned follow from these 32 bytes, so changing them means new vectors
// there.
const Bytes signingKey(32, 0x42);
const std::optional<std::string> app = "app";
const std::optional<std::string> icloud = "icloud";

// A grant that passes validation, with the envelope and identity as plain counting bytes.
CloudKitShareGrant grant(std::uint8_t n)
{
    // The first 31 bytes hold n, so different n give different keys and device ids. The last byte
    // holds only the upper half of n: 0 for n = 1 to 15, and 4 for n = 65 (0x41).
    Bytes publicKey(32, n);
    publicKey[31] = static_cast<std::uint8_t>(n >> 4);
    // The device id must be derived from this very key, because validation refuses an id that
    // belongs to another one. Identity, envelope and request id are the same in each grant, so the
    // accepted manifests also show that these three may repeat.
    return { Bytes(32, 7), ManagedDevice::deviceID(publicKey), publicKey, ManagedVaultRole::editor,
        ShareFixtures::counting(80), ShareFixtures::counting() };
}

CloudKitShareManifest manifestOf(std::size_t grants)
{
    CloudKitShareManifest manifest { ShareFixtures::vaultID(), 1, 3, {} };
    for (std::size_t n = 0; n < grants; ++n) {
        // Counts from 1, so three grants use n = 1, 2, 3. The largest manifest here has 65 grants;
        // beyond 255 the cast would wrap and keys would start to repeat.
        manifest.grants.push_back(grant(static_cast<std::uint8_t>(n + 1)));
    }
    return manifest;
}

// Signs bytes as the owner does, with the signature input written out here.
SignedCloudKitShareManifest signedPayload(std::string_view payload)
{
    // Unlike SignedCloudKitShareManifest::sign, this neither validates nor re-encodes. A test can
    // therefore put a correct signature on text that signing a manifest would not give, such as
    // padded JSON or a vault id that is a number.
    Bytes input = bytesOf(CloudKitLabels::manifestSignature);
    input.push_back(0x00);
    input.insert(input.end(), payload.begin(), payload.end());
    return { bytesOf(payload), Ed25519::sign(signingKey, input) };
}

TEST(CloudKitShareGrant, IdentityDigestEscapesOnlyQuotesBackslashesAndSlashes)
{
    // Independent vectors (Python's hashlib over the array text written out by hand).
    EXPECT_EQ(HexBytes::toHex(CloudKitShareGrant::identityDigest(app, icloud)),
        "dde0f8894142ce797205a1c707abee4e72ff301060299f634d7f835b6abf43bd");
    // One pair covers a slash, a letter outside ASCII, a control byte, a quote and a backslash, so
    // a change in how any of them is written into the hashed text changes the digest.
    EXPECT_EQ(HexBytes::toHex(CloudKitShareGrant::identityDigest(
                  std::string("user/1"), std::string("_Zo\u00eb\x01\"\\"))),
        "8e6fec1235fcbc01548582a0517e9da5c7179860ab279e785e9fc91c466b3726");

    const std::optional<std::string> none;
    const std::optional<std::string> empty = "";
    // An absent value and an empty one are refused alike, on either side of the pair.
    for (const auto& [uid, iCloudAccount] : { std::pair { none, icloud }, std::pair { app, none },
             std::pair { empty, icloud }, std::pair { app, empty } }) {
        // The init captures are needed because C++ before C++20 does not let a lambda capture a
        // structured binding by name.
        EXPECT_EQ(vaultErrorOf([&uid = uid, &iCloudAccount = iCloudAccount] {
            CloudKitShareGrant::identityDigest(uid, iCloudAccount);
        }),
            Case::signInRequired);
    }
}

TEST(SignedCloudKitShareManifest, PayloadAndSignatureArePinned)
{
    // Independent vector (Python's json and the cryptography package's Ed25519).
    const Bytes publicKey(32, 9);
    const CloudKitShareManifest manifest {
        "vault-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 1, 3,
        { { HexBytes::fromHex("dde0f8894142ce797205a1c707abee4e72ff301060299f634d7f835b6abf43bd"),
            ManagedDevice::deviceID(publicKey), publicKey, ManagedVaultRole::editor,
            ShareFixtures::counting(80), ShareFixtures::counting() } }
    };
    // Readers accept other layouts, but the signature covers these exact bytes: keys in
    // alphabetical order, no white space, and "/" written as "\/". Byte fields are padded standard
    // Base64, so the 80-byte envelope takes 108 characters with one "=", while the device id is
    // unpadded, 43 characters for 32 bytes.
    const std::string payload
        = R"({"epoch":1,"generation":3,"grants":[{"deviceID":)"
          R"("jAzBegSULMT44P4LMCYG0xCIYMEmQouizutfntQcKwU","envelope":)"
          R"("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss)"
          R"(LS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk8=","identity":)"
          R"("3eD4iUFCznlyBaHHB6vuTnL\/MBBgKZ9jTX+DW2q\/Q70=","publicKey":)"
          R"("CQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQk=","requestID":)"
          R"("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","role":"editor"}],)"
          R"("vaultID":"vault-0123456789abcdef0123456789abcdef0123456789abcdef)"
          R"(0123456789abcdef"})";
    const auto ownerKey = Ed25519::publicKey(signingKey);
    EXPECT_EQ(HexBytes::toHex(ownerKey),
        "2152f8d19b791d24453242e15f2eab6cb7cffa7b6a5ed30097960e069881db12");

    const auto signedManifest = SignedCloudKitShareManifest::sign(manifest, signingKey);
    EXPECT_EQ(textOf(signedManifest.payload), payload);
    // Ed25519 signatures are deterministic, so the same key and input give the same 64 bytes on
    // each run and can be compared with a constant.
    EXPECT_EQ(HexBytes::toHex(signedManifest.signature),
        "86be4c14f9302d3c70b94091475d378104a10b13d0880f3b187dbca71ccee3b0"
        "1ff5c3c5144a61198d948a180a7473db152e0b1eea191c5bb32763761fdb5e06");
    // The last argument is the lowest generation the caller accepts. The manifest has generation
    // 3, so this is the boundary that still passes.
    EXPECT_EQ(signedManifest.verify(ownerKey, manifest.vaultID, 3), manifest);
    EXPECT_EQ(Json::decode<SignedCloudKitShareManifest>(Json::write(signedManifest.toJson())),
        signedManifest);
}

TEST(CloudKitShareManifest, ValidationBoundsCountersGrantsAndEveryGrant)
{
    using M = CloudKitShareManifest;
    // The largest value of a signed 64-bit integer, although the counters are unsigned. Being
    // constexpr, it can be read inside the lambdas below without a capture.
    constexpr std::uint64_t highest = (std::uint64_t { 1 } << 63) - 1;
    // Each change is applied to a fresh manifestOf(3), with epoch 1, generation 3 and grants 0 to
    // 2, so the indices used in the rows exist and no row sees another's change.
    const std::vector<std::pair<std::string, std::function<void(M&)>>> accepted = {
        { "64 grants", [](M& m) { m = manifestOf(64); } },
        { "no grants", [](M& m) { m.grants.clear(); } },
        { "generation 2^63 - 1", [](M& m) { m.generation = highest; } },
        { "epoch equal to generation", [](M& m) { m.epoch = m.generation; } },
        { "no request id", [](M& m) { m.grants[0].requestID.reset(); } },
        { "grants in reverse", [](M& m) { std::reverse(m.grants.begin(), m.grants.end()); } },
        { "a reader", [](M& m) { m.grants[1].role = ManagedVaultRole::reader; } },
    };
    // A row should break one rule and keep the others, or it proves little. For instance "epoch
    // and generation 2^63" raises both counters, so that the epoch is still not above the
    // generation and only the upper limit is at fault.
    const std::vector<std::pair<std::string, std::function<void(M&)>>> refused = {
        { "65 grants", [](M& m) { m = manifestOf(65); } },
        { "another vault", [](M& m) { m.vaultID = ShareFixtures::vaultID('b'); } },
        { "epoch 0", [](M& m) { m.epoch = 0; } },
        { "generation below epoch", [](M& m) { m.epoch = m.generation + 1; } },
        { "generation 2^63", [](M& m) { m.generation = highest + 1; } },
        { "epoch and generation 2^63", [](M& m) { m.epoch = m.generation = highest + 1; } },
        { "a repeated device id", [](M& m) { m.grants.push_back(m.grants[0]); } },
        { "role owner", [](M& m) { m.grants[1].role = ManagedVaultRole::owner; } },
        { "a padded device id", [](M& m) { m.grants[0].deviceID += "="; } },
        { "a standard Base64 device id",
            [](M& m) {
                // The first of our grants whose digest has a "+" or "/" in standard Base64.
                for (std::uint8_t n = 1;; ++n) {
                    // A search is needed because a digest without "+" or "/" reads the same in
                    // both Base64 alphabets once the padding is gone, and such an id would be
                    // valid.
                    auto candidate = grant(n);
                    std::string text = Base64::encode(SHA256::digest(candidate.publicKey));
                    if (text.find_first_of("+/") != std::string::npos) {
                        // 32 bytes encode to 44 characters ending in one "=". Dropping it leaves
                        // the alphabet as the only difference from the right id.
                        text.pop_back();
                        candidate.deviceID = text;
                        m.grants[0] = candidate;
                        return;
                    }
                }
            } },
        { "another key's device id", [](M& m) { m.grants[0].deviceID = m.grants[1].deviceID; } },
        { "a 79-byte envelope", [](M& m) { m.grants[2].envelope.pop_back(); } },
        { "a 31-byte request id", [](M& m) { m.grants[2].requestID->pop_back(); } },
        { "a 31-byte identity", [](M& m) { m.grants[2].identity.pop_back(); } },
        { "a 33-byte key", [](M& m) { m.grants[2].publicKey.push_back(0); } },
    };
    for (const auto& [name, change] : accepted) {
        auto manifest = manifestOf(3);
        change(manifest);
        // No error is expected, which vaultErrorOf reports as nullopt.
        EXPECT_EQ(vaultErrorOf([&] { manifest.validate(ShareFixtures::vaultID()); }), std::nullopt)
            << name;
    }
    for (const auto& [name, change] : refused) {
        auto manifest = manifestOf(3);
        change(manifest);
        EXPECT_EQ(
            vaultErrorOf([&] { manifest.validate(ShareFixtures::vaultID()); }), Case::invalidVault)
            << name;
        // Signing checks the manifest against its own vault id.
        if (manifest.vaultID == ShareFixtures::vaultID()) {
            // Only the "another vault" row skips this: its manifest agrees with its own vault id
            // and fails only against the id that validate was given. For the other rows signing
            // has to fail as well, so an owner cannot sign a manifest that readers would refuse.
            EXPECT_EQ(
                vaultErrorOf([&] { SignedCloudKitShareManifest::sign(manifest, signingKey); }),
                Case::invalidVault)
                << name;
        }
    }
}

TEST(SignedCloudKitShareManifest, VerifyChecksBytesThenSignatureThenContent)
{
    const auto ownerKey = Ed25519::publicKey(signingKey);
    const auto vaultID = ShareFixtures::vaultID();
    const auto manifest = manifestOf(4);
    const auto signedManifest = SignedCloudKitShareManifest::sign(manifest, signingKey);

    // Readers take any white space and key order, so padding the payload reaches each size.
    const std::string json = std::string(textOf(signedManifest.payload));
    // The spaces are part of the signed bytes, so the signature is right at each size. The size
    // must not be below json.size(): the subtraction is unsigned and would wrap.
    const auto padded = [&](std::size_t size) {
        return signedPayload(json + std::string(size - json.size(), ' '));
    };
    // The size limit is inclusive: 32768 bytes pass, and 32769 are refused below although their
    // signature is right.
    EXPECT_EQ(padded(32768).verify(ownerKey, vaultID, 0), manifest);

    auto bareSignature = signedManifest;
    // Signs the payload alone. Refusing it shows that the label and zero byte are part of what
    // verify checks, so a signature made by the same key over bare bytes does not count.
    bareSignature.signature = Ed25519::sign(signingKey, signedManifest.payload);
    auto shortSignature = signedManifest;
    shortSignature.signature.pop_back();
    auto altered = signedManifest;
    // Byte 10 is the comma after {"epoch":1 and flipping its lowest bit makes it "-", which is no
    // longer JSON. The expected error is still invalidVault and not JsonDecodeError, because the
    // signature is checked before the text is parsed.
    altered.payload[10] ^= 1;
    const std::vector<std::pair<std::string, SignedCloudKitShareManifest>> invalid = {
        { "32769 bytes", padded(32769) },
        { "a 63-byte signature", shortSignature },
        { "a signature without label and zero byte", bareSignature },
        { "an altered payload", altered },
        { "another vault's manifest",
            SignedCloudKitShareManifest::sign(
                { ShareFixtures::vaultID('c'), 1, 1, {} }, signingKey) },
    };
    for (const auto& [name, candidate] : invalid) {
        // The lowest accepted generation is 0 here, so the age of a manifest cannot be what makes
        // a row fail.
        EXPECT_EQ(
            vaultErrorOf([&, &candidate = candidate] { candidate.verify(ownerKey, vaultID, 0); }),
            Case::invalidVault)
            << name;
    }
    // A key of the wrong length and a well-formed key of another signer end in the same error.
    for (const auto& key : { Bytes(31, 1), Ed25519::publicKey(Bytes(32, 0x43)) }) {
        EXPECT_EQ(
            vaultErrorOf([&] { signedManifest.verify(key, vaultID, 0); }), Case::invalidVault);
    }

    auto generationFour = manifest;
    generationFour.generation = 4;
    const auto signedFour = SignedCloudKitShareManifest::sign(generationFour, signingKey);
    // Generation 4 is below the 5 asked for. The manifest is otherwise valid, and this has its own
    // error, so a caller can tell an old manifest from a bad one.
    EXPECT_EQ(vaultErrorOf([&] { signedFour.verify(ownerKey, vaultID, 5); }), Case::olderBackup);
    EXPECT_EQ(signedFour.verify(ownerKey, vaultID, 4), generationFour);

    // The signature is right and the JSON is well formed, but the vault id has the wrong type. The
    // decoder's own exception passes through verify unconverted, so callers have to expect it
    // besides VaultError.
    EXPECT_THROW(signedPayload(R"({"vaultID":1})").verify(ownerKey, vaultID, 0), JsonDecodeError);
}

// The reader skips plain text many bytes at a time and checks UTF-8 only where a byte above 0x7F
// stood, so a bad byte is placed at every offset of a device id (mid-text) and of the vault id (at
// the end): an invalid sequence or a control character is the JSON reader's error, a valid
// sequence reads and fails the manifest's checks.
TEST(SignedCloudKitShareManifest, VerifyChecksTheTextWhereverABadByteStands)
{
    const auto ownerKey = Ed25519::publicKey(signingKey);
    const auto vaultID = ShareFixtures::vaultID();
    const auto manifest = manifestOf(2);
    const std::string json(textOf(SignedCloudKitShareManifest::sign(manifest, signingKey).payload));
    for (const std::string& text : { manifest.grants.front().deviceID, vaultID }) {
        // Both texts stand in the JSON as they are, with nothing escaped, so a plain search finds
        // where they start.
        const std::size_t start = json.find(text);
        ASSERT_NE(start, std::string::npos);
        for (std::size_t offset = 0; offset < text.size(); ++offset) {
            // Each changed text is signed anew. With the old signature verify would stop before
            // parsing, and the reader would not be tested at all.
            const auto with = [&](std::string_view bytes) {
                std::string changed = json;
                changed.replace(start + offset, 1, bytes);
                return signedPayload(changed);
            };
            // 0xC3 opens a two-byte sequence, but an ASCII character or the closing quote follows
            // it, so the sequence is cut short at each offset.
            EXPECT_THROW(with("\xC3").verify(ownerKey, vaultID, 0), JsonDecodeError) << offset;
            EXPECT_THROW(with("\x01").verify(ownerKey, vaultID, 0), JsonDecodeError) << offset;
            // These two bytes are a whole character, so the text parses. The failure then comes
            // from the manifest: the device id no longer fits its key, or the vault id is not the
            // one asked for.
            EXPECT_EQ(vaultErrorOf([&] { with("\xC3\xA9").verify(ownerKey, vaultID, 0); }),
                Case::invalidVault)
                << offset;
        }
    }
}

TEST(CloudKitShareManifest, KeyOpensOnlyThisDevicesGrantOfThisPerson)
{
    const auto device = ShareFixtures::device(1);
    const auto request = ShareFixtures::shareRequest(device, "app", "icloud");
    const auto state = ShareFixtures::newOwnerState().approving(
        request, ManagedVaultRole::reader, ShareFixtures::secondsAfterCreation(1));
    // A reference into state, which therefore has to outlive it. The changed manifests below are
    // copies and leave this one intact.
    const auto& manifest = state.manifest;

    const auto granted = manifest.key(device, app, icloud, request.id());
    EXPECT_EQ(granted.key, state.key);
    EXPECT_EQ(granted.role, ManagedVaultRole::reader);
    // Without a request id that check is skipped, and device and person alone select the grant.
    EXPECT_EQ(manifest.key(device, app, icloud).key, state.key);

    const std::optional<std::string> empty = "";
    const std::optional<std::string> other = "other";
    // The grant exists, but for another request, which is reported differently from having no
    // access.
    EXPECT_EQ(vaultErrorOf([&] { manifest.key(device, app, icloud, Bytes(32, 3)); }),
        Case::inviteUnavailable);
    EXPECT_EQ(vaultErrorOf([&] { manifest.key(device, other, icloud); }), Case::deviceAccessDenied);
    EXPECT_EQ(vaultErrorOf([&] { manifest.key(ShareFixtures::device(2), app, icloud); }),
        Case::deviceAccessDenied);
    // With no grants at all the error is still signInRequired, so the identity is checked before a
    // grant is looked up.
    const CloudKitShareManifest emptyManifest { ShareFixtures::vaultID(), 1, 1, {} };
    EXPECT_EQ(vaultErrorOf([&] { emptyManifest.key(device, app, empty); }), Case::signInRequired);

    // A grant without a request id does not match a caller who names one; it is not treated as a
    // wildcard.
    auto withoutRequest = manifest;
    withoutRequest.grants[0].requestID.reset();
    EXPECT_EQ(vaultErrorOf([&] { withoutRequest.key(device, app, icloud, request.id()); }),
        Case::inviteUnavailable);
    auto tampered = manifest;
    tampered.grants[0].envelope[40] ^= 1;
    EXPECT_THROW(tampered.key(device, app, icloud), HPKEError);
    // The envelope is untouched, yet it no longer opens: it is bound to the epoch it was sealed
    // for, so an epoch cannot be raised without sealing the grants again.
    auto nextEpoch = manifest;
    ++nextEpoch.epoch;
    EXPECT_THROW(nextEpoch.key(device, app, icloud), HPKEError);
    // The length is checked before decryption, hence a VaultError here and not the HPKEError of
    // the damaged envelope above.
    auto shortEnvelope = manifest;
    shortEnvelope.grants[0].envelope.pop_back();
    EXPECT_EQ(vaultErrorOf([&] { shortEnvelope.key(device, app, icloud); }), Case::invalidVault);
}

} // namespace
} // namespace tallykeep
