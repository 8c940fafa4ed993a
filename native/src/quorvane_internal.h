/* Private to quorvane_core: the argument rule every entry point applies, the way out of an
 * impossible state, the OpenSSL algorithms fetched once per process, AES-GCM under either key
 * length and the scratch buffer of opening. */
#ifndef QUORVANE_INTERNAL_H
#define QUORVANE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <openssl/evp.h>
#include <openssl/kdf.h>

/* The hashes HOTP may use, numbered as inside the library (the C interface adds one). */
enum qv_hash { QV_HASH_SHA1, QV_HASH_SHA256, QV_HASH_SHA512, QV_HASH_COUNT };

/* A (pointer, length) pair is usable when empty, or non-null and no longer than the largest
 * signed size. */
int qv_buffer_ok(const void* pointer, size_t length);

/* A fault that valid arguments cannot cause (out of memory, a missing algorithm, OpenSSL refusing
 * what it accepted before). Ends the process: no failure may unwind into the caller, and a
 * silently wrong result would be worse. */
_Noreturn void qv_fail(void);

/* Fetched on first use and kept for the life of the process: OpenSSL 3 would otherwise look the
 * algorithm up again in every call, which costs more than a whole HOTP. */
const EVP_CIPHER* qv_aes256gcm(void);
const EVP_CIPHER* qv_aes128gcm(void);
const EVP_MD* qv_hash(enum qv_hash hash);
EVP_KDF* qv_hkdf(void);

/* AES-GCM under the cipher's own key length, with the rules of quorvane_aes256gcm_encrypt and
 * quorvane_aes256gcm_decrypt. */
int32_t qv_gcm_encrypt(const EVP_CIPHER* cipher, const uint8_t* key, size_t key_length,
    const uint8_t* nonce, size_t nonce_length, const uint8_t* associated_data,
    size_t associated_data_length, const uint8_t* plaintext, size_t plaintext_length,
    uint8_t* output, size_t output_length);
int32_t qv_gcm_decrypt(const EVP_CIPHER* cipher, const uint8_t* key, size_t key_length,
    const uint8_t* nonce, size_t nonce_length, const uint8_t* associated_data,
    size_t associated_data_length, const uint8_t* ciphertext_and_tag,
    size_t ciphertext_and_tag_length, uint8_t* output, size_t output_length);

/* A buffer of at least `length` bytes, all zero, owned by the calling thread until
 * qv_scratch_move_out hands it back. Opening holds its plaintext there. */
uint8_t* qv_scratch_take(size_t length);
/* Copies the first `length` bytes to `destination` (when not null, else only wipes), wipes them
 * and gives the buffer back. */
void qv_scratch_move_out(uint8_t* scratch, uint8_t* destination, size_t length);

#endif
