/* quorvane_core: AES-256-GCM, HKDF-SHA256, HOTP, X25519 public keys and single-shot HPKE behind
 * a C interface.
 *
 * Every buffer is a (pointer, length) pair owned by the caller. A length of 0 is an empty input
 * whose pointer is not read; a non-zero length needs a non-null pointer and at most the largest
 * signed size. Key and nonce pointers must never be null. Every function returns 0 on success and
 * -1 on any refusal (quorvane_hotp: the code, or -1), and a refused call leaves its output
 * unwritten (quorvane_hkdf_sha256 has zero-filled it). Safe to call from any thread. */
#ifndef QUORVANE_CORE_H
#define QUORVANE_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t quorvane_aes256gcm_encrypt(const uint8_t* key, size_t key_length, const uint8_t* nonce,
    size_t nonce_length, const uint8_t* associated_data, size_t associated_data_length,
    const uint8_t* plaintext, size_t plaintext_length, uint8_t* output, size_t output_length);

int32_t quorvane_aes256gcm_decrypt(const uint8_t* key, size_t key_length, const uint8_t* nonce,
    size_t nonce_length, const uint8_t* associated_data, size_t associated_data_length,
    const uint8_t* ciphertext_and_tag, size_t ciphertext_and_tag_length, uint8_t* output,
    size_t output_length);

int32_t quorvane_hkdf_sha256(const uint8_t* salt, size_t salt_length,
    const uint8_t* input_key_material, size_t input_key_material_length, const uint8_t* info,
    size_t info_length, uint8_t* output, size_t output_length);

/* algorithm: 1 = HMAC-SHA-1, 2 = HMAC-SHA-256, 3 = HMAC-SHA-512; digits 6 to 8. */
int32_t quorvane_hotp(uint32_t algorithm, const uint8_t* secret, size_t secret_length,
    uint64_t counter, uint32_t digits);

/* X25519 (RFC 7748): keys, encapsulated keys and shared secrets are 32 bytes. Any 32 bytes form a
 * private key. */
#define QUORVANE_X25519_KEY_LENGTH 32

/* The raw public key of a raw private key. */
int32_t quorvane_x25519_public_key(const uint8_t* private_key, size_t private_key_length,
    uint8_t* public_key, size_t public_key_length);

/* HPKE (RFC 9180): one message in base mode under DHKEM(X25519, HKDF-SHA256) and HKDF-SHA256,
 * with the AEAD given by its RFC 9180 identifier. A message is the sender's context used once:
 * sequence number 0. The ciphertext is the plaintext's length plus QUORVANE_HPKE_TAG_LENGTH.
 * Refused besides bad arguments: a public key or encapsulated key whose shared secret with the
 * private key is all zeros (RFC 9180, 7.1.4), and, when opening, any ciphertext, encapsulated
 * key, info or associated data other than those sealed. */
#define QUORVANE_HPKE_AES_128_GCM 1
#define QUORVANE_HPKE_AES_256_GCM 2
#define QUORVANE_HPKE_TAG_LENGTH 16
/* The longest info accepted, a limit of this library (RFC 9180 asks for at least 64 bytes). */
#define QUORVANE_HPKE_INFO_LIMIT 1024

/* Draws a fresh ephemeral key from OpenSSL's generator for private keys. */
int32_t quorvane_hpke_seal(uint16_t aead, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* plaintext,
    size_t plaintext_length, uint8_t* encapsulated_key, size_t encapsulated_key_length,
    uint8_t* ciphertext, size_t ciphertext_length);

/* The same with the ephemeral private key given by the caller, for fixed test vectors. A key
 * must never be used for two messages. */
int32_t quorvane_hpke_seal_with_ephemeral(uint16_t aead, const uint8_t* ephemeral_private_key,
    size_t ephemeral_private_key_length, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* plaintext,
    size_t plaintext_length, uint8_t* encapsulated_key, size_t encapsulated_key_length,
    uint8_t* ciphertext, size_t ciphertext_length);

/* recipient_public_key may be empty (null, 0): it is then computed from the private key. A
 * caller that already holds it passes it and saves that computation; a public key that does not
 * belong to the private key makes every message fail to open. */
int32_t quorvane_hpke_open(uint16_t aead, const uint8_t* recipient_private_key,
    size_t recipient_private_key_length, const uint8_t* recipient_public_key,
    size_t recipient_public_key_length, const uint8_t* encapsulated_key,
    size_t encapsulated_key_length, const uint8_t* info, size_t info_length,
    const uint8_t* associated_data, size_t associated_data_length, const uint8_t* ciphertext,
    size_t ciphertext_length, uint8_t* output, size_t output_length);

#ifdef __cplusplus
}
#endif

#endif
