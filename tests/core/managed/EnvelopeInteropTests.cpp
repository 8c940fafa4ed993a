// Key envelopes against an independent HPKE, NSS's PK11_HPKE (linked into this test only): ours
// open there and theirs open here, with the binding text written out independently, so the
// binding labels and the text's layout are pinned as well.
#include <gtest/gtest.h>

#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <secoid.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/VaultCipher.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"

namespace tallykeep {
namespace {

using Purpose = ManagedDevice::KeyPurpose;

// Checks key envelopes against a second HPKE implementation in both directions. The environment
// starts NSS before the tests run and shuts it down after them, so NSS objects have to be released
// inside each test, which the unique_ptr aliases do. In one direction ManagedDevice::seal produces
// the envelope and NSS opens it; in the other NSS seals and ManagedDevice::open reads it. Both
// sides must arrive at the same info string, which bindingText builds here from its own labels,
// and randomBinding varies what goes into it.
class NSSEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(NSS_NoDB_Init(nullptr), SECSuccess); }
    void TearDown() override { EXPECT_EQ(NSS_Shutdown(), SECSuccess); }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registration happens
// during static initialisation, before main runs the tests; the variable exists only to trigger
// that call.
[[maybe_unused]] ::testing::Environment* const nssEnvironment
    = ::testing::AddGlobalTestEnvironment(new NSSEnvironment);

// PR_TRUE asks NSS to free the context structure itself as well as its contents.
struct ContextDeleter {
    void operator()(HpkeContext* context) const { PK11_HPKE_DestroyContext(context, PR_TRUE); }
};
struct PublicKeyDeleter {
    void operator()(SECKEYPublicKey* key) const { SECKEY_DestroyPublicKey(key); }
};
struct PrivateKeyDeleter {
    void operator()(SECKEYPrivateKey* key) const { SECKEY_DestroyPrivateKey(key); }
};
// SECITEM_ZfreeItem clears the data before releasing it, which suits items that hold an opened
// vault key; PR_TRUE frees the SECItem structure too.
struct ItemDeleter {
    void operator()(SECItem* item) const { SECITEM_ZfreeItem(item, PR_TRUE); }
};
using Context = std::unique_ptr<HpkeContext, ContextDeleter>;
using PublicKey = std::unique_ptr<SECKEYPublicKey, PublicKeyDeleter>;
using PrivateKey = std::unique_ptr<SECKEYPrivateKey, PrivateKeyDeleter>;
using Item = std::unique_ptr<SECItem, ItemDeleter>;

// The three identifiers fix the cipher suite and have to match the suite ManagedDevice uses, or
// neither direction opens. The two null arguments are the pre-shared key and its id, so this is
// HPKE's base mode.
Context newContext()
{
    return Context(PK11_HPKE_NewContext(
        HpkeDhKemX25519Sha256, HpkeKdfHkdfSha256, HpkeAeadAes256Gcm, nullptr, nullptr));
}

// Wraps the bytes without copying them, so the viewed buffer must outlive the item. SECItem has no
// const form, hence the const_cast; pass the result only to calls that read it.
SECItem itemOf(ByteView bytes)
{
    return { siBuffer, const_cast<unsigned char*>(bytes.data()),
        static_cast<unsigned int>(bytes.size()) };
}

// Copies the data out, so the result stays valid after NSS frees the item.
Bytes bytesOfItem(const SECItem& item)
{
    return Bytes(item.data, item.data + item.len);
}

struct NSSKeyPair {
    PrivateKey privateKey;
    PublicKey publicKey;
    Bytes rawPublicKey;
};

// Makes a fresh X25519 pair in NSS and also exports the public key as the 32 raw bytes that
// ManagedDevice takes. Failures are reported with EXPECT because GoogleTest's ASSERT macros return
// without a value and cannot be used in a function that returns one.
NSSKeyPair generateKeyPair()
{
    const SECOidData* curve = SECOID_FindOIDByTag(SEC_OID_CURVE25519);
    // The key generator wants the curve as a DER object identifier: the tag, a single length byte,
    // then the identifier's bytes. One length byte is enough because the identifier is shorter
    // than 128 bytes.
    std::vector<unsigned char> parameters { SEC_ASN1_OBJECT_ID,
        static_cast<unsigned char>(curve->oid.len) };
    parameters.insert(parameters.end(), curve->oid.data, curve->oid.data + curve->oid.len);
    SECItem encodedParameters { siBuffer, parameters.data(),
        static_cast<unsigned int>(parameters.size()) };
    std::unique_ptr<PK11SlotInfo, decltype(&PK11_FreeSlot)> slot(
        PK11_GetInternalSlot(), &PK11_FreeSlot);
    SECKEYPublicKey* publicKey = nullptr;
    NSSKeyPair pair;
    // The private key is the return value and the public key comes back through the out parameter,
    // so the public key can be given its owner only after this call.
    pair.privateKey.reset(PK11_GenerateKeyPair(slot.get(), CKM_EC_KEY_PAIR_GEN, &encodedParameters,
        &publicKey, PR_FALSE, PR_FALSE, nullptr));
    pair.publicKey.reset(publicKey);
    EXPECT_TRUE(pair.privateKey && pair.publicKey);
    pair.rawPublicKey.resize(32);
    unsigned int length = 0;
    // Serialising through the HPKE interface gives the bare key bytes; the length check confirms
    // that all 32 bytes of the buffer were filled.
    EXPECT_EQ(PK11_HPKE_Serialize(pair.publicKey.get(), pair.rawPublicKey.data(), &length, 32),
        SECSuccess);
    EXPECT_EQ(length, 32U);
    return pair;
}

// What NSS opens with: the binding text as the receiving side writes it, independently of ours.
std::string bindingText(
    Purpose purpose, const std::string& vaultID, std::uint64_t epoch, const std::string& deviceID)
{
    // Spelled out rather than taken from the code under test, so changing a label there makes
    // these tests fail. A purpose missing from the map makes at() throw.
    static const std::map<Purpose, std::string> labels {
        { Purpose::googleCloudDevice, "io.quorvane.authenticator/managed-device-envelope/v2" },
        { Purpose::cloudKitDeviceApproval,
            "io.quorvane.authenticator/cloudkit/device-approval/v1" },
        { Purpose::cloudKitShareDevice,
            "io.quorvane.authenticator/cloudkit/share-device-grant/v1" },
    };
    // Four parts joined by "|", with the epoch in decimal: vault "V", epoch 3 and device "D" give
    // the label followed by "|V|3|D".
    return labels.at(purpose) + "|" + vaultID + "|" + std::to_string(epoch) + "|" + deviceID;
}

// A random binding: vault ids of the program's own form or arbitrary printable text of any length
// up to 300, epochs across the whole range, every purpose.
struct Binding {
    Purpose purpose;
    std::string vaultID;
    std::uint64_t epoch;
};

Binding randomBinding(std::mt19937_64& random, int round)
{
    const Purpose purposes[] = { Purpose::googleCloudDevice, Purpose::cloudKitDeviceApproval,
        Purpose::cloudKitShareDevice };
    // The shift is 0 to 63 places, so it stays defined for a 64-bit value and spreads epochs over
    // all magnitudes: no shift keeps a full-width number, while 63 leaves just 0 or 1.
    Binding binding { purposes[round % 3], {}, random() >> (random() % 64) };
    // Parity chooses the form of the vault id while the remainder by three chooses the purpose, so
    // six consecutive rounds pair each purpose with both forms.
    if (round % 2 == 0) {
        binding.vaultID = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    } else {
        const std::size_t length = random() % 301;
        for (std::size_t index = 0; index < length; ++index) {
            // Gives codes 32 to 126, the printable ASCII range from space to "~". A length of 0 is
            // possible too and leaves the vault id empty.
            binding.vaultID += static_cast<char>(' ' + random() % 95);
        }
    }
    return binding;
}

constexpr int rounds = 100;

TEST(EnvelopeInterop, OurEnvelopesOpenInNSS)
{
    // The fixed seed repeats the same epochs and printable vault ids on each run, so a reported
    // round number can be looked up again. Key pairs and the 32-byte keys do not come from this
    // generator.
    std::mt19937_64 random(20240611);
    for (int round = 0; round < rounds; ++round) {
        const NSSKeyPair recipient = generateKeyPair();
        const Binding binding = randomBinding(random, round);
        const std::string deviceID = ManagedDevice::deviceID(recipient.rawPublicKey);
        const Bytes key = VaultCipher::randomBytes(32);
        const Bytes envelope = ManagedDevice::seal(
            key, recipient.rawPublicKey, deviceID, binding.vaultID, binding.epoch, binding.purpose);
        // 32 bytes of encapsulated public key, 32 of encrypted vault key and 16 of GCM tag. The
        // slices below rely on this layout: the first 32 bytes, then the remaining 48.
        ASSERT_EQ(envelope.size(), 80U);

        const std::string info
            = bindingText(binding.purpose, binding.vaultID, binding.epoch, deviceID);
        const SECItem infoItem = itemOf(viewOf(info));
        const SECItem enc = itemOf(ByteView(envelope).first(32));
        const SECItem ciphertext = itemOf(ByteView(envelope).subspan(32));
        // The additional authenticated data is empty on both sides; the binding travels only in
        // the HPKE info string.
        const SECItem empty { siBuffer, nullptr, 0 };
        const Context context = newContext();
        // The info string enters the key schedule here, not in the open call. A difference in the
        // binding text would therefore show up as a failed open below, not as a failed setup.
        ASSERT_EQ(PK11_HPKE_SetupR(context.get(), recipient.publicKey.get(),
                      recipient.privateKey.get(), &enc, &infoItem),
            SECSuccess)
            << "round " << round;
        SECItem* opened = nullptr;
        ASSERT_EQ(PK11_HPKE_Open(context.get(), &empty, &ciphertext, &opened), SECSuccess)
            << "round " << round;
        const Item openedItem(opened);
        EXPECT_EQ(bytesOfItem(*opened), key) << "round " << round;
    }
}

TEST(EnvelopeInterop, NSSEnvelopesOpenHere)
{
    std::mt19937_64 random(20240612);
    for (int round = 0; round < rounds; ++round) {
        // Random bytes will do as the private key because X25519 clamps any 32-byte string into a
        // usable scalar.
        const ManagedDevice device { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) };
        const Bytes publicKey = device.publicKey();
        const Binding binding = randomBinding(random, round);
        const Bytes key = VaultCipher::randomBytes(32);

        const Context context = newContext();
        SECKEYPublicKey* recipient = nullptr;
        ASSERT_EQ(
            PK11_HPKE_Deserialize(context.get(), publicKey.data(), 32, &recipient), SECSuccess);
        const PublicKey recipientKey(recipient);
        const std::string info
            = bindingText(binding.purpose, binding.vaultID, binding.epoch, device.deviceID());
        const SECItem infoItem = itemOf(viewOf(info));
        // The null key pair lets NSS generate the ephemeral sender key itself, and the matching
        // public half is then read back with PK11_HPKE_GetEncapPubKey.
        ASSERT_EQ(PK11_HPKE_SetupS(context.get(), nullptr, nullptr, recipientKey.get(), &infoItem),
            SECSuccess)
            << "round " << round;
        const SECItem empty { siBuffer, nullptr, 0 };
        const SECItem plaintext = itemOf(key);
        SECItem* sealed = nullptr;
        ASSERT_EQ(PK11_HPKE_Seal(context.get(), &empty, &plaintext, &sealed), SECSuccess);
        const Item sealedItem(sealed);
        // The envelope is the encapsulated key followed by the ciphertext with its tag, the same
        // order that the other test takes apart.
        Bytes envelope = bytesOfItem(*PK11_HPKE_GetEncapPubKey(context.get()));
        const Bytes ciphertext = bytesOfItem(*sealed);
        envelope.insert(envelope.end(), ciphertext.begin(), ciphertext.end());
        ASSERT_EQ(envelope.size(), 80U);

        EXPECT_EQ(device.open(envelope, binding.vaultID, binding.epoch, binding.purpose), key)
            << "round " << round;
    }
}

} // namespace
} // namespace tallykeep
