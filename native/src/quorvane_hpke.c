/* Single-shot HPKE (RFC 9180) in base mode: DHKEM(X25519, HKDF-SHA256) and HKDF-SHA256 with
 * AES-128-GCM or AES-256-GCM, built from OpenSSL's X25519, HKDF (extract-only and expand-only)
 * and AES-GCM, as OpenSSL 3.0 has no HPKE of its own. A message uses its context once, so the
 * nonce is the base nonce itself and the exporter secret is never needed.
 *
 * Every intermediate secret (the Diffie-Hellman output, the KEM's extracted key, the shared
 * secret, the key schedule's secret, key and nonce, and every labeled input that held one of
 * them) lives on the stack and is wiped before the call returns, whatever the outcome. */
#include "quorvane_core.h"
#include "quorvane_internal.h"

#include <pthread.h>
#include <string.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/rand.h>

enum {
    QV_X25519 = QUORVANE_X25519_KEY_LENGTH,
    /* Nh of HKDF-SHA256, and Nsecret of the KEM. */
    QV_HASH_LENGTH = 32,
    QV_NONCE_LENGTH = 12,
    QV_MAX_KEY_LENGTH = 32,
    QV_KEM_SUITE_LENGTH = 5,
    QV_HPKE_SUITE_LENGTH = 10,
    /* mode, psk_id_hash, info_hash */
    QV_CONTEXT_LENGTH = 1 + 2 * QV_HASH_LENGTH,
    /* "HPKE-v1", the longer suite id and the longest label ("shared_secret"). */
    QV_LABEL_ROOM = 7 + QV_HPKE_SUITE_LENGTH + 13,
};

static const char qv_version_label[] = "HPKE-v1";

/* "KEM" with the KEM identifier of DHKEM(X25519, HKDF-SHA256), 0x0020. */
static const uint8_t qv_kem_suite[QV_KEM_SUITE_LENGTH] = { 'K', 'E', 'M', 0x00, 0x20 };

struct qv_suite {
    const EVP_CIPHER* cipher;
    size_t key_length;
    /* "HPKE", the KEM, KDF (HKDF-SHA256, 0x0001) and AEAD identifiers. */
    uint8_t id[QV_HPKE_SUITE_LENGTH];
    /* LabeledExtract("", "psk_id_hash", "") is the same for every message of base mode. */
    uint8_t psk_id_hash[QV_HASH_LENGTH];
};

static struct qv_suite qv_suites[2];
static pthread_once_t qv_suites_once = PTHREAD_ONCE_INIT;

/* One HKDF context serves every step of a message. Each step passes all the parameters its mode
 * reads, so nothing of an earlier step leaks into it; the digest is set once. */
static EVP_KDF_CTX* qv_kdf_new(void)
{
    EVP_KDF_CTX* kdf = EVP_KDF_CTX_new(qv_hkdf());
    OSSL_PARAM params[2];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, "SHA256", 0);
    params[1] = OSSL_PARAM_construct_end();
    if (kdf == NULL || EVP_KDF_CTX_set_params(kdf, params) != 1) {
        qv_fail();
    }
    return kdf;
}

/* The provider refuses nothing the callers below pass: every length is fixed and small. */
static void qv_kdf_step(EVP_KDF_CTX* kdf, int mode, const uint8_t* salt, size_t salt_length,
    const uint8_t* key, size_t key_length, const uint8_t* info, size_t info_length, uint8_t* output,
    size_t output_length)
{
    OSSL_PARAM params[5];
    size_t count = 0;
    params[count++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, (void*)key, key_length);
    if (salt != NULL) {
        params[count++]
            = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, (void*)salt, salt_length);
    }
    if (info != NULL) {
        params[count++]
            = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, (void*)info, info_length);
    }
    params[count] = OSSL_PARAM_construct_end();
    if (EVP_KDF_derive(kdf, output, output_length, params) != 1) {
        qv_fail();
    }
}

static size_t qv_put_label(
    uint8_t* out, const uint8_t* suite, size_t suite_length, const char* label)
{
    size_t label_length = strlen(label);
    memcpy(out, qv_version_label, sizeof qv_version_label - 1);
    memcpy(out + sizeof qv_version_label - 1, suite, suite_length);
    memcpy(out + sizeof qv_version_label - 1 + suite_length, label, label_length);
    return sizeof qv_version_label - 1 + suite_length + label_length;
}

/* LabeledExtract(salt, label, ikm). An empty salt is HashLen zero bytes, which HMAC treats
 * alike; it is passed explicitly because the provider keeps an earlier salt when given none. */
static void qv_labeled_extract(EVP_KDF_CTX* kdf, const uint8_t* suite, size_t suite_length,
    const uint8_t* salt, const char* label, const uint8_t* ikm, size_t ikm_length,
    uint8_t output[QV_HASH_LENGTH])
{
    static const uint8_t zero_salt[QV_HASH_LENGTH] = { 0 };
    uint8_t labeled[QV_LABEL_ROOM + QUORVANE_HPKE_INFO_LIMIT];
    size_t length = qv_put_label(labeled, suite, suite_length, label);
    if (ikm_length > 0) {
        memcpy(labeled + length, ikm, ikm_length);
    }
    length += ikm_length;
    qv_kdf_step(kdf, EVP_KDF_HKDF_MODE_EXTRACT_ONLY, salt != NULL ? salt : zero_salt,
        QV_HASH_LENGTH, labeled, length, NULL, 0, output, QV_HASH_LENGTH);
    OPENSSL_cleanse(labeled, length);
}

/* LabeledExpand(prk, label, info, L) */
static void qv_labeled_expand(EVP_KDF_CTX* kdf, const uint8_t* suite, size_t suite_length,
    const uint8_t prk[QV_HASH_LENGTH], const char* label, const uint8_t* info, size_t info_length,
    uint8_t* output, size_t output_length)
{
    uint8_t labeled[2 + QV_LABEL_ROOM + 2 * QV_X25519 + QV_CONTEXT_LENGTH];
    labeled[0] = (uint8_t)(output_length >> 8);
    labeled[1] = (uint8_t)output_length;
    size_t length = 2 + qv_put_label(labeled + 2, suite, suite_length, label);
    memcpy(labeled + length, info, info_length);
    length += info_length;
    qv_kdf_step(kdf, EVP_KDF_HKDF_MODE_EXPAND_ONLY, NULL, 0, prk, QV_HASH_LENGTH, labeled, length,
        output, output_length);
}

static void qv_make_suites(void)
{
    EVP_KDF_CTX* kdf = qv_kdf_new();
    for (int index = 0; index < 2; ++index) {
        struct qv_suite* suite = &qv_suites[index];
        uint16_t aead = (uint16_t)(index + 1);
        suite->cipher = aead == QUORVANE_HPKE_AES_128_GCM ? qv_aes128gcm() : qv_aes256gcm();
        suite->key_length = (size_t)EVP_CIPHER_get_key_length(suite->cipher);
        const uint8_t id[QV_HPKE_SUITE_LENGTH]
            = { 'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, (uint8_t)aead };
        memcpy(suite->id, id, sizeof id);
        qv_labeled_extract(
            kdf, suite->id, QV_HPKE_SUITE_LENGTH, NULL, "psk_id_hash", NULL, 0, suite->psk_id_hash);
    }
    EVP_KDF_CTX_free(kdf);
}

static const struct qv_suite* qv_suite_of(uint16_t aead)
{
    if (aead != QUORVANE_HPKE_AES_128_GCM && aead != QUORVANE_HPKE_AES_256_GCM) {
        return NULL;
    }
    if (pthread_once(&qv_suites_once, qv_make_suites) != 0) {
        qv_fail();
    }
    return &qv_suites[aead - 1];
}

static int qv_key_ok(const uint8_t* key, size_t length)
{
    return key != NULL && length == QV_X25519;
}

static EVP_PKEY* qv_x25519_public(const uint8_t key[QV_X25519])
{
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, NULL, key, QV_X25519);
    if (pkey == NULL) {
        qv_fail();
    }
    return pkey;
}

/* With the public key given it is taken as it stands; otherwise OpenSSL computes it, which costs
 * a scalar multiplication. */
static EVP_PKEY* qv_x25519_private(const uint8_t key[QV_X25519], const uint8_t* public_key)
{
    if (public_key == NULL) {
        EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, NULL, key, QV_X25519);
        if (pkey == NULL) {
            qv_fail();
        }
        return pkey;
    }
    OSSL_PARAM params[3];
    params[0] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, (void*)key, QV_X25519);
    params[1]
        = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, (void*)public_key, QV_X25519);
    params[2] = OSSL_PARAM_construct_end();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(NULL, "X25519", NULL);
    EVP_PKEY* pkey = NULL;
    if (context == NULL || EVP_PKEY_fromdata_init(context) != 1
        || EVP_PKEY_fromdata(context, &pkey, EVP_PKEY_KEYPAIR, params) != 1) {
        qv_fail();
    }
    EVP_PKEY_CTX_free(context);
    return pkey;
}

static void qv_x25519_public_of(EVP_PKEY* pkey, uint8_t public_key[QV_X25519])
{
    size_t length = QV_X25519;
    if (EVP_PKEY_get_raw_public_key(pkey, public_key, &length) != 1 || length != QV_X25519) {
        qv_fail();
    }
}

/* DH(sk, pk). OpenSSL refuses an all-zero result, the one refusal, which stays out of the
 * thread's error queue. */
static int qv_x25519_shared(EVP_PKEY* own, EVP_PKEY* peer, uint8_t shared[QV_X25519])
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(NULL, own, NULL);
    if (context == NULL || EVP_PKEY_derive_init(context) != 1
        || EVP_PKEY_derive_set_peer_ex(context, peer, 0) != 1) {
        qv_fail();
    }
    size_t length = QV_X25519;
    ERR_set_mark();
    int derived = EVP_PKEY_derive(context, shared, &length) == 1 && length == QV_X25519;
    ERR_pop_to_mark();
    EVP_PKEY_CTX_free(context);
    return derived;
}

/* The KEM's ExtractAndExpand and the key schedule of base mode: key and base nonce of the
 * message from the Diffie-Hellman output, the encapsulated key, the recipient's public key and
 * the info. */
static void qv_key_schedule(const struct qv_suite* suite, const uint8_t dh[QV_X25519],
    const uint8_t enc[QV_X25519], const uint8_t recipient[QV_X25519], const uint8_t* info,
    size_t info_length, uint8_t* key, uint8_t nonce[QV_NONCE_LENGTH])
{
    EVP_KDF_CTX* kdf = qv_kdf_new();
    uint8_t eae_prk[QV_HASH_LENGTH];
    uint8_t shared_secret[QV_HASH_LENGTH];
    uint8_t secret[QV_HASH_LENGTH];
    uint8_t kem_context[2 * QV_X25519];
    uint8_t context[QV_CONTEXT_LENGTH];

    memcpy(kem_context, enc, QV_X25519);
    memcpy(kem_context + QV_X25519, recipient, QV_X25519);
    qv_labeled_extract(
        kdf, qv_kem_suite, QV_KEM_SUITE_LENGTH, NULL, "eae_prk", dh, QV_X25519, eae_prk);
    qv_labeled_expand(kdf, qv_kem_suite, QV_KEM_SUITE_LENGTH, eae_prk, "shared_secret", kem_context,
        sizeof kem_context, shared_secret, QV_HASH_LENGTH);

    context[0] = 0x00; /* mode_base */
    memcpy(context + 1, suite->psk_id_hash, QV_HASH_LENGTH);
    qv_labeled_extract(kdf, suite->id, QV_HPKE_SUITE_LENGTH, NULL, "info_hash", info, info_length,
        context + 1 + QV_HASH_LENGTH);
    qv_labeled_extract(
        kdf, suite->id, QV_HPKE_SUITE_LENGTH, shared_secret, "secret", NULL, 0, secret);
    qv_labeled_expand(kdf, suite->id, QV_HPKE_SUITE_LENGTH, secret, "key", context, sizeof context,
        key, suite->key_length);
    qv_labeled_expand(kdf, suite->id, QV_HPKE_SUITE_LENGTH, secret, "base_nonce", context,
        sizeof context, nonce, QV_NONCE_LENGTH);

    OPENSSL_cleanse(eae_prk, sizeof eae_prk);
    OPENSSL_cleanse(shared_secret, sizeof shared_secret);
    OPENSSL_cleanse(secret, sizeof secret);
    /* Frees the copies of the keys and salts it was given with OPENSSL_clear_free. */
    EVP_KDF_CTX_free(kdf);
}

static int qv_info_ok(const uint8_t* info, size_t info_length)
{
    return qv_buffer_ok(info, info_length) && info_length <= QUORVANE_HPKE_INFO_LIMIT;
}

int32_t quorvane_x25519_public_key(const uint8_t* private_key, size_t private_key_length,
    uint8_t* public_key, size_t public_key_length)
{
    if (!qv_key_ok(private_key, private_key_length) || !qv_key_ok(public_key, public_key_length)) {
        return -1;
    }
    EVP_PKEY* pkey = qv_x25519_private(private_key, NULL);
    qv_x25519_public_of(pkey, public_key);
    EVP_PKEY_free(pkey);
    return 0;
}

int32_t quorvane_hpke_seal_with_ephemeral(uint16_t aead, const uint8_t* ephemeral_private_key,
    size_t ephemeral_private_key_length, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* plaintext,
    size_t plaintext_length, uint8_t* encapsulated_key, size_t encapsulated_key_length,
    uint8_t* ciphertext, size_t ciphertext_length)
{
    const struct qv_suite* suite = qv_suite_of(aead);
    if (suite == NULL || !qv_key_ok(ephemeral_private_key, ephemeral_private_key_length)
        || !qv_key_ok(recipient_public_key, recipient_public_key_length)
        || !qv_key_ok(encapsulated_key, encapsulated_key_length) || !qv_info_ok(info, info_length)
        || !qv_buffer_ok(associated_data, associated_data_length)
        || !qv_buffer_ok(plaintext, plaintext_length)
        || !qv_buffer_ok(ciphertext, ciphertext_length)
        || plaintext_length > SIZE_MAX - QUORVANE_HPKE_TAG_LENGTH
        || ciphertext_length != plaintext_length + QUORVANE_HPKE_TAG_LENGTH) {
        return -1;
    }

    EVP_PKEY* ephemeral = qv_x25519_private(ephemeral_private_key, NULL);
    EVP_PKEY* recipient = qv_x25519_public(recipient_public_key);
    uint8_t enc[QV_X25519];
    uint8_t dh[QV_X25519];
    qv_x25519_public_of(ephemeral, enc);
    int agreed = qv_x25519_shared(ephemeral, recipient, dh);
    EVP_PKEY_free(ephemeral);
    EVP_PKEY_free(recipient);

    int32_t result = -1;
    if (agreed) {
        uint8_t key[QV_MAX_KEY_LENGTH];
        uint8_t nonce[QV_NONCE_LENGTH];
        qv_key_schedule(suite, dh, enc, recipient_public_key, info, info_length, key, nonce);
        result = qv_gcm_encrypt(suite->cipher, key, suite->key_length, nonce, QV_NONCE_LENGTH,
            associated_data, associated_data_length, plaintext, plaintext_length, ciphertext,
            ciphertext_length);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(nonce, sizeof nonce);
    }
    OPENSSL_cleanse(dh, sizeof dh);
    if (result == 0) {
        memcpy(encapsulated_key, enc, QV_X25519);
    }
    return result;
}

int32_t quorvane_hpke_seal(uint16_t aead, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* plaintext,
    size_t plaintext_length, uint8_t* encapsulated_key, size_t encapsulated_key_length,
    uint8_t* ciphertext, size_t ciphertext_length)
{
    /* Any 32 bytes are an X25519 private key (RFC 7748 clamps them when used). The generator
     * failing is no answer a caller could act on: like running out of memory, it ends the
     * process rather than sealing under a key that is not random. */
    uint8_t ephemeral[QV_X25519];
    if (RAND_priv_bytes(ephemeral, sizeof ephemeral) != 1) {
        qv_fail();
    }
    int32_t result = quorvane_hpke_seal_with_ephemeral(aead, ephemeral, sizeof ephemeral,
        recipient_public_key, recipient_public_key_length, info, info_length, associated_data,
        associated_data_length, plaintext, plaintext_length, encapsulated_key,
        encapsulated_key_length, ciphertext, ciphertext_length);
    OPENSSL_cleanse(ephemeral, sizeof ephemeral);
    return result;
}

int32_t quorvane_hpke_open(uint16_t aead, const uint8_t* recipient_private_key,
    size_t recipient_private_key_length, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* encapsulated_key,
    size_t encapsulated_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* ciphertext,
    size_t ciphertext_length, uint8_t* output, size_t output_length)
{
    const struct qv_suite* suite = qv_suite_of(aead);
    int public_key_given = recipient_public_key_length != 0;
    if (suite == NULL || !qv_key_ok(recipient_private_key, recipient_private_key_length)
        || (public_key_given && !qv_key_ok(recipient_public_key, recipient_public_key_length))
        || !qv_key_ok(encapsulated_key, encapsulated_key_length) || !qv_info_ok(info, info_length)
        || !qv_buffer_ok(associated_data, associated_data_length)
        || !qv_buffer_ok(ciphertext, ciphertext_length) || !qv_buffer_ok(output, output_length)
        || ciphertext_length < QUORVANE_HPKE_TAG_LENGTH
        || output_length != ciphertext_length - QUORVANE_HPKE_TAG_LENGTH) {
        return -1;
    }

    EVP_PKEY* recipient
        = qv_x25519_private(recipient_private_key, public_key_given ? recipient_public_key : NULL);
    EVP_PKEY* ephemeral = qv_x25519_public(encapsulated_key);
    uint8_t own_public[QV_X25519];
    uint8_t dh[QV_X25519];
    qv_x25519_public_of(recipient, own_public);
    int agreed = qv_x25519_shared(recipient, ephemeral, dh);
    EVP_PKEY_free(recipient);
    EVP_PKEY_free(ephemeral);

    int32_t result = -1;
    if (agreed) {
        uint8_t key[QV_MAX_KEY_LENGTH];
        uint8_t nonce[QV_NONCE_LENGTH];
        qv_key_schedule(suite, dh, encapsulated_key, own_public, info, info_length, key, nonce);
        result = qv_gcm_decrypt(suite->cipher, key, suite->key_length, nonce, QV_NONCE_LENGTH,
            associated_data, associated_data_length, ciphertext, ciphertext_length, output,
            output_length);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(nonce, sizeof nonce);
    }
    OPENSSL_cleanse(dh, sizeof dh);
    return result;
}
