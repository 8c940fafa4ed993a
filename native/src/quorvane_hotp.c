/* HOTP (RFC 4226) over HMAC (RFC 2104) with SHA-1, SHA-256 or SHA-512. HMAC is spelt out over
 * the pre-fetched digests because OpenSSL's MAC interface looks the digest up by name on every
 * keyed init, which costs more than the hashing itself. */
#include "quorvane_core.h"
#include "quorvane_internal.h"

#include <string.h>

#include <openssl/crypto.h>

/* Computes a one-time code from a secret and a counter. The exported function validates the
   algorithm and buffer, then hotp checks the remaining arguments, runs HMAC as two qv_digest calls
   sharing one context and pad, and cuts the code out of the MAC. Bad arguments give -1, while an
   OpenSSL failure ends the process. */
enum { QV_LARGEST_BLOCK = 128, QV_LARGEST_MAC = 64 };

static const size_t qv_block_lengths[QV_HASH_COUNT] = { 64, 64, 128 };
static const size_t qv_mac_lengths[QV_HASH_COUNT] = { 20, 32, 64 };
static const uint32_t qv_powers_of_ten[9]
    = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000 };

static void qv_digest(EVP_MD_CTX* context, const EVP_MD* hash, const uint8_t* first,
    size_t first_length, const uint8_t* second, size_t second_length, uint8_t* digest)
{
    if (EVP_DigestInit_ex(context, hash, NULL) != 1
        || EVP_DigestUpdate(context, first, first_length) != 1
        || (second_length > 0 && EVP_DigestUpdate(context, second, second_length) != 1)
        || EVP_DigestFinal_ex(context, digest, NULL) != 1) {
        qv_fail();
    }
}

static int32_t hotp(enum qv_hash algorithm, const uint8_t* secret, size_t secret_length,
    uint64_t counter, uint32_t digits)
{
    if (digits < 6 || digits > 8 || secret_length == 0) {
        return -1;
    }
    const EVP_MD* hash = qv_hash(algorithm);
    const size_t block_length = qv_block_lengths[algorithm];
    const size_t mac_length = qv_mac_lengths[algorithm];

    uint8_t message[8];
    /* Big-endian, filled from the last byte: counter 258 ends in the bytes 1, 2. */
    for (int index = 7; index >= 0; --index) {
        message[index] = (uint8_t)counter;
        counter >>= 8;
    }

    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == NULL) {
        qv_fail();
    }
    uint8_t pad[QV_LARGEST_BLOCK] = { 0 };
    /* A secret of exactly block_length is copied, not hashed; a shorter one keeps the zeros behind
       it. */
    if (secret_length > block_length) {
        qv_digest(context, hash, secret, secret_length, NULL, 0, pad);
    } else {
        memcpy(pad, secret, secret_length);
    }
    for (size_t index = 0; index < block_length; ++index) {
        pad[index] ^= 0x36;
    }
    uint8_t mac[QV_LARGEST_MAC];
    qv_digest(context, hash, pad, block_length, message, sizeof message, mac);
    for (size_t index = 0; index < block_length; ++index) {
        /* Undoes the inner pad and applies the outer one in a single pass, so no second copy of
           the key is needed. */
        pad[index] ^= 0x36 ^ 0x5c;
    }
    /* mac can be input and output because the digest is written only after the input is absorbed. */
    qv_digest(context, hash, pad, block_length, mac, mac_length, mac);
    EVP_MD_CTX_free(context);

    /* The offset is at most 15, so the four bytes end by index 18, inside even a 20-byte MAC. */
    const uint8_t* chosen = mac + (mac[mac_length - 1] & 0x0f);
    uint32_t number = (uint32_t)(chosen[0] & 0x7f) << 24 | (uint32_t)chosen[1] << 16
        | (uint32_t)chosen[2] << 8 | (uint32_t)chosen[3];
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(mac, sizeof mac);
    /* Leading zeros are lost: 1000042 with 6 digits returns 42, which stands for 000042. */
    return (int32_t)(number % qv_powers_of_ten[digits]);
}

int32_t quorvane_hotp(uint32_t algorithm, const uint8_t* secret, size_t secret_length,
    uint64_t counter, uint32_t digits)
{
    if (algorithm < 1 || algorithm > QV_HASH_COUNT || !qv_buffer_ok(secret, secret_length)) {
        return -1;
    }
    return hotp((enum qv_hash)(algorithm - 1), secret, secret_length, counter, digits);
}
