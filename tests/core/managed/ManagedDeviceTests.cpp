// Device keys and key envelopes: identities pinned by RFC 7748's keys, envelopes bound to purpose,
// vault, epoch and device, and the key pair kept in the keychain, created once and never replaced.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeKeychainBackend.h"
#include "HexBytes.h"
#include "VaultErrorCase.h"
#include "crypto/HPKE.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"
#include "storage/LocalKeychain.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using HexBytes::fromHex;
using Purpose = ManagedDevice::KeyPurpose;

// RFC 7748, 6.1: Alice's and Bob's X25519 keys.
const Bytes alicePrivate
    = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const Bytes alicePublic
    = fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const Bytes bobPrivate
    = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");

// The devices are built from the key constants above, so they have to stay below them: objects in
// one source file are initialised in the order they are written. Alice and Bob differ in both the
// private key and the access key.
const ManagedDevice alice { alicePrivate, Bytes(32, 0xac) };
const ManagedDevice bob { bobPrivate, Bytes(32, 0xbc) };
const Bytes vaultKey(32, 0x5a);
const std::string vaultID = ManagedKeyEncoding::encode(Bytes(32, 0x11));

// Runs the action and returns a copy of the error if it is an Error. No exception gives nullopt;
// any other standard exception is recorded as a test failure and also gives nullopt. The Error
// handler has to come first, since the first matching handler is the one that runs.
template <class Error> std::optional<Error> failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
    return std::nullopt;
}

// Reduces an HPKEError to its case. When nothing was thrown the result is nullopt, which equals no
// case, so a comparison with an expected case fails as it should.
std::optional<HPKEError::Case> keyErrorOf(const std::function<void()>& action)
{
    const auto error = failure<HPKEError>(action);
    return error ? std::optional(error->errorCase()) : std::nullopt;
}

// Seals the shared vault key to Alice under vaultID. Tests that open the result have to repeat the
// defaults, epoch 3 and the googleCloudDevice purpose, or the binding no longer matches.
Bytes sealToAlice(Purpose purpose = Purpose::googleCloudDevice, std::uint64_t epoch = 3)
{
    return ManagedDevice::seal(vaultKey, alicePublic, alice.deviceID(), vaultID, epoch, purpose);
}

TEST(ManagedDevice, IdentityIsTheDigestOfThePublicKey)
{
    EXPECT_EQ(alice.publicKey(), alicePublic);
    EXPECT_EQ(alice.deviceID(), "MAyclgO5Kks57TlYv5JAEUgE20_TcwEsDKR0MtY0Ja4");
    EXPECT_EQ(ManagedDevice::deviceID(alicePublic), alice.deviceID());
    // The code is Base32 of the first 80 bits of the id, in four groups of four. The id starts
    // "MAyc", which decodes to the bytes 0x30 0x0C 0x9C; cut into five-bit pieces they begin 6, 0,
    // 6, 9, which are the letters G, A, G, J.
    EXPECT_EQ(ManagedDevice::verificationCode(alice.deviceID()), "GAGJ-ZFQD-XEVE-WOPN");
    EXPECT_EQ(ManagedDevice::verificationCode(std::string(43, 'A')), "AAAA-AAAA-AAAA-AAAA");
    // One character short; a last character whose spare low bits are set; empty; and padded. 43
    // characters carry 258 bits for a 256-bit digest, so the two left over must be zero, and "B"
    // ends in 01.
    for (const std::string& refused : { std::string(42, 'A'), std::string(42, 'A') + "B",
             std::string(), alice.deviceID() + "=" }) {
        EXPECT_EQ(ManagedDevice::verificationCode(refused), std::nullopt) << refused;
    }
}

// The first device has both keys one byte short, so getting an HPKEError and not a VaultError is
// what shows that the private key is checked first.
TEST(ManagedDevice, ValidationChecksThePrivateKeyThenTheAccessKey)
{
    EXPECT_NO_THROW(alice.validate());
    EXPECT_EQ(keyErrorOf([] {
        ManagedDevice { Bytes(31, 1), Bytes(31, 2) }.validate();
    }),
        HPKEError::Case::invalidKey);
    // Empty, one byte short and one byte long, each beside a valid private key, so that only the
    // access key can be the cause.
    for (const std::size_t size : { 0, 31, 33 }) {
        EXPECT_EQ(vaultErrorOf([&] {
            ManagedDevice { alicePrivate, Bytes(size, 2) }.validate();
        }),
            VaultError::Case::invalidVault)
            << size;
    }
}

// HPKE makes a new ephemeral key for each seal, so the same input gives different bytes. Tests can
// therefore compare what an envelope opens to, but not the envelope itself.
TEST(ManagedDevice, EnvelopesOfTheSameKeyDifferAndBothOpen)
{
    const Bytes first = sealToAlice();
    const Bytes second = sealToAlice();
    EXPECT_EQ(first.size(), 80U);
    EXPECT_NE(first, second);
    for (const Bytes& envelope : { first, second }) {
        EXPECT_EQ(alice.open(envelope, vaultID, 3, Purpose::googleCloudDevice), vaultKey);
    }
}

TEST(ManagedDevice, EnvelopeOpensOnlyForItsPurposeVaultEpochAndDevice)
{
    // Each row is what the opener claims, and it differs from what sealToAlice used in a single
    // respect. The device is held by reference, which works because alice and bob live as long as
    // the program.
    struct Case {
        const char* what;
        const ManagedDevice& device;
        std::string vaultID;
        std::uint64_t epoch;
        Purpose purpose;
    };
    const Case cases[] = {
        { "another purpose", alice, vaultID, 3, Purpose::cloudKitShareDevice },
        { "the approval purpose", alice, vaultID, 3, Purpose::cloudKitDeviceApproval },
        { "the next epoch", alice, vaultID, 4, Purpose::googleCloudDevice },
        { "epoch 33, which shares its first digit", alice, vaultID, 33,
            Purpose::googleCloudDevice },
        { "another vault", alice, ManagedKeyEncoding::encode(Bytes(32, 0x12)), 3,
            Purpose::googleCloudDevice },
        { "another device", bob, vaultID, 3, Purpose::googleCloudDevice },
    };
    const Bytes envelope = sealToAlice();
    for (const Case& c : cases) {
        // A wrong binding is not detected by comparing fields. It leads to a different key, so
        // decryption fails its tag check and all six rows give the same authenticationFailure.
        EXPECT_EQ(keyErrorOf([&] { c.device.open(envelope, c.vaultID, c.epoch, c.purpose); }),
            HPKEError::Case::authenticationFailure)
            << c.what;
    }
    // The first and last byte of each part of the envelope: 0 and 31 bound the encapsulated key,
    // 32 starts the ciphertext and 79 ends the tag. A changed encapsulated key also surfaces as an
    // authentication failure, because it yields another shared secret.
    for (const std::size_t byte : { 0, 31, 32, 79 }) {
        Bytes altered = envelope;
        altered[byte] ^= 0x01;
        EXPECT_EQ(keyErrorOf([&] { alice.open(altered, vaultID, 3, Purpose::googleCloudDevice); }),
            HPKEError::Case::authenticationFailure)
            << "byte " << byte;
    }
}

TEST(ManagedDevice, EnvelopeOfTheWrongSizeIsRefusedBeforeAnyDecryption)
{
    // A device whose private key the key library would refuse: reaching decryption would be an
    // HPKEError, so invalidVault shows that the size is checked first.
    const ManagedDevice broken { Bytes(31, 1), Bytes(32, 2) };
    // An empty envelope and the two lengths on either side of the accepted 80.
    for (const std::size_t size : { 0, 79, 81 }) {
        const Bytes envelope(size, 0x42);
        EXPECT_EQ(
            vaultErrorOf([&] { broken.open(envelope, vaultID, 3, Purpose::googleCloudDevice); }),
            VaultError::Case::invalidVault)
            << size;
    }
}

// The order shows in the error type: a wrong vault key size or an id that does not belong to the
// recipient key gives a VaultError, and a recipient key that the key library refuses gives an
// HPKEError.
TEST(ManagedDevice, SealingChecksKeyAndDeviceBeforeTheRecipientKey)
{
    const std::string aliceID = alice.deviceID();
    const Bytes shortKey(31, 1);
    const Bytes zeroPoint(32, 0);
    EXPECT_EQ(vaultErrorOf([&] {
        ManagedDevice::seal(
            Bytes(31, 1), alicePublic, aliceID, vaultID, 1, Purpose::googleCloudDevice);
    }),
        VaultError::Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] {
        ManagedDevice::seal(
            Bytes(33, 1), alicePublic, aliceID, vaultID, 1, Purpose::googleCloudDevice);
    }),
        VaultError::Case::invalidVault);
    // Bob's key is a valid key, just not the one this id names.
    EXPECT_EQ(vaultErrorOf([&] {
        ManagedDevice::seal(
            vaultKey, bob.publicKey(), aliceID, vaultID, 1, Purpose::googleCloudDevice);
    }),
        VaultError::Case::invalidVault);
    // Keys the library refuses, each announced with its own id.
    for (const Bytes& key : { shortKey, zeroPoint }) {
        EXPECT_EQ(keyErrorOf([&] {
            // Deriving the id from the refused key gets it past the id check, so the error comes
            // from the key itself. Using Alice's id here would end in invalidVault instead.
            ManagedDevice::seal(vaultKey, key, ManagedDevice::deviceID(key), vaultID, 1,
                Purpose::googleCloudDevice);
        }),
            HPKEError::Case::invalidKey)
            << key.size();
    }
}

TEST(ManagedDevice, JsonHoldsBothKeysAsBase64)
{
    const SecureString json = alice.json();
    const auto parsed = Json::parse(json);
    // Two members and no more: derived values such as the device id are not stored beside the
    // keys.
    EXPECT_EQ(parsed.size(), 2U);
    // Standard Base64 with padding, unlike the URL-safe text used for ids. The first three bytes
    // 0x77 0x07 0x6D become "dwdt".
    EXPECT_EQ(parsed.at("privateKey"), "dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=");
    EXPECT_EQ(ManagedDevice::fromJson(parsed), alice);
}

// Runs loadOrCreate over a fake keychain whose contents and calls the tests can inspect.
// GoogleTest builds a new fixture for each test, so no item or scripted answer carries over from
// one test to the next.
class DeviceKeychainTest : public ::testing::Test {
protected:
    static constexpr std::string_view service = "com.example.tests.vault";
    static constexpr std::string_view accountID = "user-1";

    // Reads the fake backend directly rather than through LocalKeychain, so a test sees what is
    // really stored, whatever the code under test reports.
    std::optional<Bytes> stored() const
    {
        return m_backend.item(service, ManagedDevice::keychainAccount(accountID));
    }
    // Plants raw text under the account name that loadOrCreate uses, including text that could not
    // be loaded.
    void store(std::string_view data)
    {
        m_backend.put(service, ManagedDevice::keychainAccount(accountID), viewOf(data));
    }
    ManagedDevice load() { return ManagedDevice::loadOrCreate(m_keychain, accountID); }

    FakeKeychainBackend m_backend;
    FakeKeychainBackend m_legacy;
    // Has to stay below the two backends: members are constructed in declaration order and
    // destroyed in reverse, and the keychain works on those same backend objects.
    LocalKeychain m_keychain { std::string(service), m_backend, m_legacy };
};

TEST_F(DeviceKeychainTest, OneItemPerAccountCreatedOnFirstUse)
{
    // The account name ends in a 43-character text in place of the plain account id. Items already
    // stored are found by this exact name, so a change to it would make devices look new.
    EXPECT_EQ(ManagedDevice::keychainAccount(accountID),
        "cloud-device-v2-xsKJ5J6cBbIUWGA4e3O8sY30P7CaHkpKlxPHbIi7VBs");
    const ManagedDevice created = load();
    EXPECT_NO_THROW(created.validate());
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(stored());
    EXPECT_EQ(Json::decode<ManagedDevice>(textOf(*stored())), created);

    // The second call has to return the stored pair. A newly generated one would have another
    // device id and could not open envelopes sealed to the first.
    EXPECT_EQ(load(), created);
    const ManagedDevice other = ManagedDevice::loadOrCreate(m_keychain, "user-2");
    EXPECT_NE(other.deviceID(), created.deviceID());
}

// Simulates two callers creating the item at once. The load finds nothing and generates a pair,
// the hook stores Alice's item just before the insert, and the load must then give up its own pair
// and return Alice's.
TEST_F(DeviceKeychainTest, AnotherCallerWinningTheInsertIsAdopted)
{
    const std::string winner = std::string(alice.json());
    m_backend.setBeforeCall([&](FakeKeychainBackend::Operation operation) {
        // The stored() test limits the hook to planting the item once, while the slot is still
        // empty.
        if (operation == FakeKeychainBackend::Operation::add && !stored()) {
            store(winner);
        }
    });
    EXPECT_EQ(load(), alice);
    EXPECT_EQ(stored(), bytesOf(winner));
}

TEST_F(DeviceKeychainTest, AnItemThatVanishesAfterALostInsertIsInvalid)
{
    // The insert is told that an item exists although the store is empty, so the read that follows
    // finds nothing. The load then has to fail and not hand back a pair that was not saved.
    m_backend.answer(FakeKeychainBackend::Operation::add, KeychainStatus::duplicateItem);
    EXPECT_EQ(vaultErrorOf([&] { load(); }), VaultError::Case::invalidVault);
}

// A damaged item is reported, not replaced: a new pair in its place would have a different
// identity and could not open envelopes sealed to the old one.
TEST_F(DeviceKeychainTest, ADamagedItemFailsEveryTimeAndIsLeftAlone)
{
    const std::string validKey = "dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=";
    struct Case {
        const char* what;
        std::string data;
        std::function<bool(const std::exception&)> expected;
    };
    // The loop below catches std::exception, so these predicates recover the concrete type, and
    // the case where it matters, to tell the three kinds of failure apart.
    const auto jsonError = [](const std::exception& e) {
        return dynamic_cast<const JsonDecodeError*>(&e) != nullptr;
    };
    const auto vaultInvalid = [](const std::exception& e) {
        const auto* error = dynamic_cast<const VaultError*>(&e);
        return error != nullptr && error->errorCase() == VaultError::Case::invalidVault;
    };
    const auto keyInvalid = [](const std::exception& e) {
        const auto* error = dynamic_cast<const HPKEError*>(&e);
        return error != nullptr && error->errorCase() == HPKEError::Case::invalidKey;
    };
    // The rows follow the stages of loading: parsing the JSON and its Base64, then the private
    // key, then the access key. The last two rows hold well-formed Base64 of the wrong length, so
    // they get through decoding and fail in validation.
    const Case cases[] = {
        { "not JSON", "not json", jsonError },
        { "no access key", R"({"privateKey":")" + validKey + R"("})", jsonError },
        { "unpadded Base64",
            R"({"privateKey":"dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo","accessKey":")"
                + validKey + R"("})",
            jsonError },
        { "31-byte private key",
            R"({"privateKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","accessKey":")"
                + validKey + R"("})",
            keyInvalid },
        { "31-byte access key",
            R"({"privateKey":")" + validKey
                + R"(","accessKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="})",
            vaultInvalid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.data);
        // The second attempt shows that the first one neither repaired nor replaced the item;
        // otherwise it would succeed or fail differently.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                load();
                ADD_FAILURE() << "loaded a damaged item";
            } catch (const std::exception& error) {
                EXPECT_TRUE(c.expected(error)) << error.what();
            }
        }
        EXPECT_EQ(stored(), bytesOf(c.data));
    }
    // The call log covers all the rows and both attempts of each, so one zero count shows that no
    // load tried to insert a new item.
    const auto& calls = m_backend.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), FakeKeychainBackend::Operation::add), 0);
}

// A read that fails is not the same as an item that is missing. If the failure were taken for
// absence, a new key pair would be created while the real one was merely out of reach.
TEST_F(DeviceKeychainTest, KeychainFailuresPassOnAndCreateNothing)
{
    m_backend.answer(
        FakeKeychainBackend::Operation::copyData, KeychainStatus::interactionNotAllowed);
    const auto error = failure<VaultError>([&] { load(); });
    // Stops the test if no VaultError came back, since the status is read through the optional
    // next.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(stored(), std::nullopt);
}

} // namespace
} // namespace tallykeep
