// Sealing and opening one 80-byte key envelope beside the same primitives called bare through
// OpenSSL (the baseline: one X25519 key made or read, one X25519 agreement, the six HKDF steps of
// the KEM and the key schedule, one AES-256-GCM call) and beside NSS's PK11_HPKE on the same keys
// and binding text. On a shared machine the load drifts between benchmarks: compare medians of
// --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>

#include <secoid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

#include "crypto/VaultCipher.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"

namespace {

using tallykeep::Bytes;
using tallykeep::ManagedDevice;

// Seals and opens a 32-byte key through ManagedDevice, through bare OpenSSL calls and through NSS,
// all working on an envelope of 32 bytes of ephemeral public key, 32 of ciphertext and 16 of tag.
// The inputs come from one shared fixture, whose members are initialised in declaration order: the
// envelope needs the device, its ID, the vault ID, the epoch and the key above it, so moving it up
// would read members not yet built. The bare path runs agreement, key derivation and cipher in
// that order, each feeding the next. NSS opens an envelope that ManagedDevice sealed to a key pair
// NSS generated, so there both must agree on the suite and the binding text.
struct EnvelopeFixture {
    ManagedDevice device { Bytes(32, 0x21), Bytes(32, 0x22) };
    Bytes publicKey = device.publicKey();
    std::string deviceID = device.deviceID();
    std::string vaultID = tallykeep::ManagedKeyEncoding::encode(Bytes(32, 0x11));
    std::uint64_t epoch = 7;
    Bytes key = Bytes(32, 0x5a);
    Bytes envelope = ManagedDevice::seal(
        key, publicKey, deviceID, vaultID, epoch, ManagedDevice::KeyPurpose::googleCloudDevice);
    std::string info = "io.quorvane.authenticator/managed-device-envelope/v2|" + vaultID + "|"
        + std::to_string(epoch) + "|" + deviceID;
};

// Built on the first call and then shared. Each benchmark calls it before its loop, so the sealing
// done inside the fixture is not timed.
const EnvelopeFixture& fixture()
{
    static const EnvelopeFixture shared;
    return shared;
}

// The bare primitives, each called once the way HPKE calls it, on inputs of the same sizes.
struct Bare {
    // Fetched once and kept for the life of the process, so the algorithm lookup falls on the
    // first call alone and not on each derivation.
    static EVP_KDF* hkdf()
    {
        static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        return kdf;
    }
    static const EVP_CIPHER* aes256gcm()
    {
        static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return cipher;
    }

    // Writes the 32-byte shared secret, so the caller's buffer must have that much room: length
    // goes in as the capacity and comes back as the size written. The chain stops at the first
    // failure and still reaches the free below.
    static bool agree(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t* shared)
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
        std::size_t length = 32;
        const bool ok = EVP_PKEY_derive_init(context) == 1
            && EVP_PKEY_derive_set_peer_ex(context, peer, 0) == 1
            && EVP_PKEY_derive(context, shared, &length) == 1;
        EVP_PKEY_CTX_free(context);
        return ok;
    }

    // Extract, expand, extract, extract, expand, expand: the KEM's two steps and the key
    // schedule's four (the fifth, of the empty pre-shared key id, is the same for every message),
    // on labeled inputs of the lengths HPKE gives them. The digest is set once.
    static bool hkdfSteps(const std::uint8_t* shared, std::uint8_t* key, std::uint8_t* nonce)
    {
        // The sizes of these arrays matter, not their bytes: the number of hash blocks HKDF
        // processes depends on the input length.
        static const std::array<std::uint8_t, 32> zeros {};
        static const std::array<std::uint8_t, 91> kemInfo {};
        static const std::array<std::uint8_t, 176> labeledInfo {};
        static const std::array<std::uint8_t, 23> labeledPsk {};
        static const std::array<std::uint8_t, 87> keyInfo {};
        static const std::array<std::uint8_t, 94> nonceInfo {};
        std::array<std::uint8_t, 51> labeledShared {};
        // The shared secret goes behind 19 bytes kept for the label: 19 + 32 = 51, so it fills the
        // array exactly to its end.
        std::copy(shared, shared + 32, labeledShared.begin() + 19);
        std::array<std::uint8_t, 32> prk {};
        std::array<std::uint8_t, 32> secret {};
        // One context serves all six steps and keeps the digest set on it, so each step passes
        // just its mode, key, and salt or info.
        EVP_KDF_CTX* context = EVP_KDF_CTX_new(hkdf());
        OSSL_PARAM digest[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_end(),
        };
        EVP_KDF_CTX_set_params(context, digest);
        const auto step = [&](int mode, const std::uint8_t* salt, const std::uint8_t* keyIn,
                              std::size_t keyLength, const std::uint8_t* info,
                              std::size_t infoLength, std::uint8_t* out, std::size_t outLength) {
            // Room for mode, key, salt, info and the end marker, the most a step can fill. The
            // parameters hold pointers, so what they point to must live until the derive call
            // returns.
            OSSL_PARAM params[5];
            std::size_t count = 0;
            params[count++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
            params[count++] = OSSL_PARAM_construct_octet_string(
                OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(keyIn), keyLength);
            // The length is fixed, so a salt passed here must be 32 bytes, as zeros and secret
            // both are. An expand ignores any salt left in the context by an earlier extract, and
            // an extract ignores leftover info.
            if (salt != nullptr) {
                params[count++] = OSSL_PARAM_construct_octet_string(
                    OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt), 32);
            }
            if (info != nullptr) {
                params[count++] = OSSL_PARAM_construct_octet_string(
                    OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info), infoLength);
            }
            params[count] = OSSL_PARAM_construct_end();
            return EVP_KDF_derive(context, out, outLength, params) == 1;
        };
        // The first extract and expand turn the shared secret into the KEM's secret. The third
        // step hashes the binding text's length of input, and its result is overwritten by the
        // fourth, which takes secret as its salt. The last two expand that prk into the 32-byte
        // key and the 12-byte nonce. An extract must ask for exactly 32 bytes, the size of a
        // SHA-256 digest. A failure ends the chain, and the steps after it leave their outputs
        // untouched.
        const bool ok = step(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, zeros.data(), labeledShared.data(),
                            labeledShared.size(), nullptr, 0, prk.data(), 32)
            && step(EVP_KDF_HKDF_MODE_EXPAND_ONLY, nullptr, prk.data(), 32, kemInfo.data(),
                kemInfo.size(), secret.data(), 32)
            && step(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, zeros.data(), labeledInfo.data(),
                labeledInfo.size(), nullptr, 0, prk.data(), 32)
            && step(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, secret.data(), labeledPsk.data(),
                labeledPsk.size(), nullptr, 0, prk.data(), 32)
            && step(EVP_KDF_HKDF_MODE_EXPAND_ONLY, nullptr, prk.data(), 32, keyInfo.data(),
                keyInfo.size(), key, 32)
            && step(EVP_KDF_HKDF_MODE_EXPAND_ONLY, nullptr, prk.data(), 32, nonceInfo.data(),
                nonceInfo.size(), nonce, 12);
        EVP_KDF_CTX_free(context);
        return ok;
    }

    // Handles one 32-byte input in either direction. The tag is 16 bytes, an output when
    // encrypting and an input when decrypting, and no associated data is fed in.
    static bool gcm(bool encrypting, const std::uint8_t* key, const std::uint8_t* nonce,
        const std::uint8_t* input, std::uint8_t* output, std::uint8_t* tag)
    {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        bool ok
            = EVP_CipherInit_ex2(context, aes256gcm(), key, nonce, encrypting ? 1 : 0, nullptr) == 1
            && EVP_CipherUpdate(context, output, &length, input, 32) == 1;
        // When decrypting, the expected tag must be set before the final call, which compares it.
        // When encrypting, the tag exists only after that call.
        if (!encrypting) {
            ok = ok && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag) == 1;
        }
        // GCM has no padding, so the final call adds no bytes at output + 32. When sealing, that
        // position is where the tag is written next.
        ok = ok && EVP_CipherFinal_ex(context, output + 32, &length) == 1;
        if (encrypting) {
            ok = ok && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
        }
        EVP_CIPHER_CTX_free(context);
        return ok;
    }
};

void envelopeSealBarePrimitivesBaseline(benchmark::State& state)
{
    const EnvelopeFixture& f = fixture();
    std::array<std::uint8_t, 80> envelope {};
    for (auto _ : state) {
        std::array<std::uint8_t, 32> ephemeral {};
        std::array<std::uint8_t, 32> shared {};
        std::array<std::uint8_t, 32> key {};
        std::array<std::uint8_t, 12> nonce {};
        // A new ephemeral key for each envelope, since making it is part of the cost of sealing.
        RAND_priv_bytes(ephemeral.data(), 32);
        EVP_PKEY* own
            = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ephemeral.data(), 32);
        std::size_t length = 32;
        // The ephemeral public key takes the first 32 bytes of the envelope; the cipher call below
        // fills bytes 32 to 63 and the tag bytes 64 to 79.
        EVP_PKEY_get_raw_public_key(own, envelope.data(), &length);
        EVP_PKEY* peer
            = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, f.publicKey.data(), 32);
        const bool ok = Bare::agree(own, peer, shared.data())
            && Bare::hkdfSteps(shared.data(), key.data(), nonce.data())
            && Bare::gcm(true, key.data(), nonce.data(), f.key.data(), envelope.data() + 32,
                envelope.data() + 64);
        EVP_PKEY_free(own);
        EVP_PKEY_free(peer);
        benchmark::DoNotOptimize(ok);
        // Nothing reads the envelope afterwards, so this makes the compiler treat its bytes as
        // used and keep the writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(envelopeSealBarePrimitivesBaseline);

void envelopeSealManagedDevice(benchmark::State& state)
{
    const EnvelopeFixture& f = fixture();
    for (auto _ : state) {
        // The result is built and destroyed within each iteration, so both are part of the
        // measured time.
        Bytes envelope = ManagedDevice::seal(f.key, f.publicKey, f.deviceID, f.vaultID, f.epoch,
            ManagedDevice::KeyPurpose::googleCloudDevice);
        benchmark::DoNotOptimize(envelope.data());
    }
}
BENCHMARK(envelopeSealManagedDevice);

void envelopeOpenBarePrimitivesBaseline(benchmark::State& state)
{
    const EnvelopeFixture& f = fixture();
    std::array<std::uint8_t, 48> opened {};
    std::array<std::uint8_t, 16> tag {};
    // The tag is the envelope's last 16 bytes, 64 to 79. An envelope longer than 80 bytes would
    // run past the array. The copy is needed because gcm takes a writable tag.
    std::copy(f.envelope.begin() + 64, f.envelope.end(), tag.begin());
    for (auto _ : state) {
        std::array<std::uint8_t, 32> publicKey {};
        std::array<std::uint8_t, 32> shared {};
        std::array<std::uint8_t, 32> key {};
        std::array<std::uint8_t, 12> nonce {};
        // The private key is loaded from its raw bytes in every iteration, where sealing makes a
        // new one.
        EVP_PKEY* own = EVP_PKEY_new_raw_private_key(
            EVP_PKEY_X25519, nullptr, f.device.privateKey.data(), 32);
        std::size_t length = 32;
        // These bytes are not used below. HPKE mixes the recipient's public key into its
        // derivation, so reading it belongs to the cost of opening.
        EVP_PKEY_get_raw_public_key(own, publicKey.data(), &length);
        EVP_PKEY* peer
            = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, f.envelope.data(), 32);
        const bool ok = Bare::agree(own, peer, shared.data())
            && Bare::hkdfSteps(shared.data(), key.data(), nonce.data())
            && Bare::gcm(
                false, key.data(), nonce.data(), f.envelope.data() + 32, opened.data(), tag.data());
        EVP_PKEY_free(own);
        EVP_PKEY_free(peer);
        // The key schedule ran on stand-in inputs, so the tag does not match: the work is the
        // same either way.
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(envelopeOpenBarePrimitivesBaseline);

void envelopeOpenManagedDevice(benchmark::State& state)
{
    const EnvelopeFixture& f = fixture();
    for (auto _ : state) {
        // The vault ID and epoch are the ones the fixture sealed with.
        Bytes key = f.device.open(
            f.envelope, f.vaultID, f.epoch, ManagedDevice::KeyPurpose::googleCloudDevice);
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(envelopeOpenManagedDevice);

// NSS, reported beside: the same recipient key, binding text and key, through PK11_HPKE.
struct NSS {
    // NSS runs without a certificate or key database. Each benchmark declares this object first,
    // so it is destroyed last: shutdown fails while contexts, keys or slots are still held.
    NSS() { NSS_NoDB_Init(nullptr); }
    ~NSS() { NSS_Shutdown(); }
};

// PR_TRUE frees the context structure itself along with its contents.
struct ContextDeleter {
    void operator()(HpkeContext* context) const { PK11_HPKE_DestroyContext(context, PR_TRUE); }
};
using Context = std::unique_ptr<HpkeContext, ContextDeleter>;

// The two nulls leave out the pre-shared key and its ID, which selects HPKE's base mode. The suite
// has to be the one ManagedDevice::seal uses, or the open benchmark could not open its envelope.
Context nssContext()
{
    return Context(PK11_HPKE_NewContext(
        HpkeDhKemX25519Sha256, HpkeKdfHkdfSha256, HpkeAeadAes256Gcm, nullptr, nullptr));
}

// Copies nothing: the item points at the caller's bytes, which must outlive it. The cast removes
// const only because SECItem has no const form, so use the item for input alone.
SECItem itemOf(const std::uint8_t* data, std::size_t size)
{
    return { siBuffer, const_cast<std::uint8_t*>(data), static_cast<unsigned int>(size) };
}

void envelopeSealNSS(benchmark::State& state)
{
    const NSS nss;
    const EnvelopeFixture& f = fixture();
    const SECItem info
        = itemOf(reinterpret_cast<const std::uint8_t*>(f.info.data()), f.info.size());
    const SECItem plaintext = itemOf(f.key.data(), f.key.size());
    const SECItem empty { siBuffer, nullptr, 0 };
    for (auto _ : state) {
        // A new context for each envelope. The two nulls given to SetupS make NSS generate the
        // ephemeral pair itself, as the bare baseline does; one context kept across iterations
        // would leave little but the cipher call to time.
        const Context context = nssContext();
        SECKEYPublicKey* recipient = nullptr;
        PK11_HPKE_Deserialize(context.get(), f.publicKey.data(), 32, &recipient);
        PK11_HPKE_SetupS(context.get(), nullptr, nullptr, recipient, &info);
        SECItem* sealed = nullptr;
        PK11_HPKE_Seal(context.get(), &empty, &plaintext, &sealed);
        // The encapsulated key belongs to the context, which frees it, while the sealed item is
        // released here.
        benchmark::DoNotOptimize(PK11_HPKE_GetEncapPubKey(context.get()));
        SECITEM_ZfreeItem(sealed, PR_TRUE);
        SECKEY_DestroyPublicKey(recipient);
    }
}
BENCHMARK(envelopeSealNSS);

void envelopeOpenNSS(benchmark::State& state)
{
    const NSS nss;
    const EnvelopeFixture& f = fixture();
    // NSS opens with a key pair of its own making: it has no import for a raw private key.
    const std::unique_ptr<PK11SlotInfo, decltype(&PK11_FreeSlot)> slot(
        PK11_GetInternalSlot(), &PK11_FreeSlot);
    const SECOidData* curve = SECOID_FindOIDByTag(SEC_OID_CURVE25519);
    // The key generator takes the curve as a DER object identifier: a tag, a length and the
    // identifier's bytes. A single length byte is enough for anything under 128 bytes.
    std::vector<unsigned char> parameters { SEC_ASN1_OBJECT_ID,
        static_cast<unsigned char>(curve->oid.len) };
    parameters.insert(parameters.end(), curve->oid.data, curve->oid.data + curve->oid.len);
    SECItem encodedParameters = itemOf(parameters.data(), parameters.size());
    SECKEYPublicKey* publicKey = nullptr;
    // Both keys are made for this session only, neither permanent nor sensitive, and are released
    // after the loop.
    SECKEYPrivateKey* privateKey = PK11_GenerateKeyPair(slot.get(), CKM_EC_KEY_PAIR_GEN,
        &encodedParameters, &publicKey, PR_FALSE, PR_FALSE, nullptr);
    Bytes rawPublicKey(32);
    unsigned int length = 0;
    PK11_HPKE_Serialize(publicKey, rawPublicKey.data(), &length, 32);
    // The device ID follows from the public key, so NSS's own pair needs its own ID, envelope and
    // binding text; those in the fixture belong to another key.
    const std::string deviceID = ManagedDevice::deviceID(rawPublicKey);
    const Bytes envelope = ManagedDevice::seal(f.key, rawPublicKey, deviceID, f.vaultID, f.epoch,
        ManagedDevice::KeyPurpose::googleCloudDevice);
    // This must equal the text used in sealing byte for byte. It enters the key schedule, so an
    // epoch of 8 in place of 7 would give another key and the tag check would fail.
    const std::string infoText = "io.quorvane.authenticator/managed-device-envelope/v2|" + f.vaultID
        + "|" + std::to_string(f.epoch) + "|" + deviceID;
    const SECItem info
        = itemOf(reinterpret_cast<const std::uint8_t*>(infoText.data()), infoText.size());
    const SECItem enc = itemOf(envelope.data(), 32);
    // NSS takes the ciphertext and its tag as one item, 32 + 16 = 48 bytes, after the 32 bytes of
    // encapsulated key. Both items point into envelope, which therefore has to live through the
    // loop.
    const SECItem ciphertext = itemOf(envelope.data() + 32, 48);
    const SECItem empty { siBuffer, nullptr, 0 };
    for (auto _ : state) {
        const Context context = nssContext();
        PK11_HPKE_SetupR(context.get(), publicKey, privateKey, &enc, &info);
        SECItem* opened = nullptr;
        if (PK11_HPKE_Open(context.get(), &empty, &ciphertext, &opened) != SECSuccess) {
            state.SkipWithError("NSS did not open the envelope");
            // SkipWithError only marks the run as failed. The break leaves the loop, and the keys
            // below are still released.
            break;
        }
        SECITEM_ZfreeItem(opened, PR_TRUE);
    }
    SECKEY_DestroyPrivateKey(privateKey);
    SECKEY_DestroyPublicKey(publicKey);
}
BENCHMARK(envelopeOpenNSS);

} // namespace
