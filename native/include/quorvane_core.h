/* quorvane_core: AES-256-GCM, HKDF-SHA256 and HOTP behind a C interface.
 *
 * Every buffer is a (pointer, length) pair owned by the caller. A length of 0 is an empty input
 * whose pointer is not read; a non-zero length needs a non-null pointer and at most the largest
 * signed size. Key and nonce pointers must never be null. Every function returns 0 on success and
 * -1 on any refusal (quorvane_hotp: the code, or -1), and a refused call leaves its output unwritten
 * (quorvane_hkdf_sha256 has zero-filled it). Safe to call from any thread. */
#ifndef QUORVANE_CORE_H
#define QUORVANE_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t quorvane_aes256gcm_encrypt(const uint8_t *key, size_t key_length,
                                   const uint8_t *nonce, size_t nonce_length,
                                   const uint8_t *associated_data, size_t associated_data_length,
                                   const uint8_t *plaintext, size_t plaintext_length,
                                   uint8_t *output, size_t output_length);

int32_t quorvane_aes256gcm_decrypt(const uint8_t *key, size_t key_length,
                                   const uint8_t *nonce, size_t nonce_length,
                                   const uint8_t *associated_data, size_t associated_data_length,
                                   const uint8_t *ciphertext_and_tag, size_t ciphertext_and_tag_length,
                                   uint8_t *output, size_t output_length);

int32_t quorvane_hkdf_sha256(const uint8_t *salt, size_t salt_length,
                             const uint8_t *input_key_material, size_t input_key_material_length,
                             const uint8_t *info, size_t info_length,
                             uint8_t *output, size_t output_length);

/* algorithm: 1 = HMAC-SHA-1, 2 = HMAC-SHA-256, 3 = HMAC-SHA-512; digits 6 to 8. */
int32_t quorvane_hotp(uint32_t algorithm, const uint8_t *secret, size_t secret_length,
                      uint64_t counter, uint32_t digits);

#ifdef __cplusplus
}
#endif

#endif
