/* AES-GCM (NIST SP 800-38D) with a 96-bit nonce and a 128-bit tag appended to the ciphertext:
 * AES-256 for the C interface, AES-128 as well for HPKE. Opening verifies the tag before a single
 * plaintext byte reaches the caller. */
#include "quorvane_core.h"
#include "quorvane_internal.h"

#include <string.h>

#include <openssl/err.h>

enum { QV_NONCE_LENGTH = 12, QV_TAG_LENGTH = 16 };

/* SP 800-38D: at most 2^39 - 256 bits of plaintext and 2^64 - 1 bits of associated data under
 * one nonce. Checked up front, so that the cipher never refuses halfway through the output. */
static const uint64_t qv_gcm_text_limit = (UINT64_C(1) << 36) - 32;
static const uint64_t qv_gcm_associated_limit = (UINT64_C(1) << 61) - 1;

/* EVP takes int lengths; a multiple of the block size keeps the chunks aligned. */
static const size_t qv_update_chunk = (size_t)1 << 30;

static int qv_gcm_arguments_ok(const EVP_CIPHER* cipher, const uint8_t* key, size_t key_length,
    const uint8_t* nonce, size_t nonce_length, const uint8_t* associated_data,
    size_t associated_data_length, const uint8_t* input, size_t input_length, const uint8_t* output,
    size_t output_length)
{
    return key != NULL && key_length == (size_t)EVP_CIPHER_get_key_length(cipher) && nonce != NULL
        && nonce_length == QV_NONCE_LENGTH && qv_buffer_ok(associated_data, associated_data_length)
        && qv_buffer_ok(input, input_length) && qv_buffer_ok(output, output_length)
        && (uint64_t)associated_data_length <= qv_gcm_associated_limit;
}

static EVP_CIPHER_CTX* qv_gcm_start(const EVP_CIPHER* cipher, const uint8_t* key,
    const uint8_t* nonce, int encrypting, const uint8_t* associated_data,
    size_t associated_data_length)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == NULL || EVP_CipherInit_ex2(context, cipher, key, nonce, encrypting, NULL) != 1) {
        qv_fail();
    }
    while (associated_data_length > 0) {
        size_t chunk
            = associated_data_length < qv_update_chunk ? associated_data_length : qv_update_chunk;
        int written = 0;
        if (EVP_CipherUpdate(context, NULL, &written, associated_data, (int)chunk) != 1) {
            qv_fail();
        }
        associated_data += chunk;
        associated_data_length -= chunk;
    }
    return context;
}

static void qv_gcm_update(
    EVP_CIPHER_CTX* context, uint8_t* output, const uint8_t* input, size_t length)
{
    while (length > 0) {
        size_t chunk = length < qv_update_chunk ? length : qv_update_chunk;
        int written = 0;
        if (EVP_CipherUpdate(context, output, &written, input, (int)chunk) != 1
            || (size_t)written != chunk) {
            qv_fail();
        }
        input += chunk;
        output += chunk;
        length -= chunk;
    }
}

int32_t qv_gcm_encrypt(const EVP_CIPHER* cipher, const uint8_t* key, size_t key_length,
    const uint8_t* nonce, size_t nonce_length, const uint8_t* associated_data,
    size_t associated_data_length, const uint8_t* plaintext, size_t plaintext_length,
    uint8_t* output, size_t output_length)
{
    if (!qv_gcm_arguments_ok(cipher, key, key_length, nonce, nonce_length, associated_data,
            associated_data_length, plaintext, plaintext_length, output, output_length)
        || plaintext_length > SIZE_MAX - QV_TAG_LENGTH
        || output_length != plaintext_length + QV_TAG_LENGTH
        || (uint64_t)plaintext_length > qv_gcm_text_limit) {
        return -1;
    }

    EVP_CIPHER_CTX* context
        = qv_gcm_start(cipher, key, nonce, 1, associated_data, associated_data_length);
    qv_gcm_update(context, output, plaintext, plaintext_length);
    uint8_t* tag = output + plaintext_length;
    int written = 0;
    if (EVP_EncryptFinal_ex(context, tag, &written) != 1 || written != 0
        || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, QV_TAG_LENGTH, tag) != 1) {
        qv_fail();
    }
    EVP_CIPHER_CTX_free(context);
    return 0;
}

int32_t qv_gcm_decrypt(const EVP_CIPHER* cipher, const uint8_t* key, size_t key_length,
    const uint8_t* nonce, size_t nonce_length, const uint8_t* associated_data,
    size_t associated_data_length, const uint8_t* ciphertext_and_tag,
    size_t ciphertext_and_tag_length, uint8_t* output, size_t output_length)
{
    if (!qv_gcm_arguments_ok(cipher, key, key_length, nonce, nonce_length, associated_data,
            associated_data_length, ciphertext_and_tag, ciphertext_and_tag_length, output,
            output_length)
        || ciphertext_and_tag_length < QV_TAG_LENGTH
        || output_length != ciphertext_and_tag_length - QV_TAG_LENGTH
        || (uint64_t)output_length > qv_gcm_text_limit) {
        return -1;
    }
    size_t ciphertext_length = output_length;

    /* The plaintext waits in the scratch buffer until the tag has been checked: the caller's
     * output must never hold unauthenticated bytes, not even for a moment. */
    uint8_t* plaintext = ciphertext_length > 0 ? qv_scratch_take(ciphertext_length) : NULL;
    uint8_t tag[QV_TAG_LENGTH];
    memcpy(tag, ciphertext_and_tag + ciphertext_length, QV_TAG_LENGTH);

    EVP_CIPHER_CTX* context
        = qv_gcm_start(cipher, key, nonce, 0, associated_data, associated_data_length);
    qv_gcm_update(context, plaintext, ciphertext_and_tag, ciphertext_length);
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, QV_TAG_LENGTH, tag) != 1) {
        qv_fail();
    }
    /* A wrong tag is an answer, not an error: keep it out of the thread's OpenSSL error queue,
     * which other users of OpenSSL in the process read. */
    ERR_set_mark();
    int written = 0;
    int authentic = EVP_DecryptFinal_ex(context, tag, &written) == 1 && written == 0;
    ERR_pop_to_mark();
    EVP_CIPHER_CTX_free(context);

    if (plaintext != NULL) {
        qv_scratch_move_out(plaintext, authentic ? output : NULL, ciphertext_length);
    }
    return authentic ? 0 : -1;
}

int32_t quorvane_aes256gcm_encrypt(const uint8_t* key, size_t key_length, const uint8_t* nonce,
    size_t nonce_length, const uint8_t* associated_data, size_t associated_data_length,
    const uint8_t* plaintext, size_t plaintext_length, uint8_t* output, size_t output_length)
{
    return qv_gcm_encrypt(qv_aes256gcm(), key, key_length, nonce, nonce_length, associated_data,
        associated_data_length, plaintext, plaintext_length, output, output_length);
}

int32_t quorvane_aes256gcm_decrypt(const uint8_t* key, size_t key_length, const uint8_t* nonce,
    size_t nonce_length, const uint8_t* associated_data, size_t associated_data_length,
    const uint8_t* ciphertext_and_tag, size_t ciphertext_and_tag_length, uint8_t* output,
    size_t output_length)
{
    return qv_gcm_decrypt(qv_aes256gcm(), key, key_length, nonce, nonce_length, associated_data,
        associated_data_length, ciphertext_and_tag, ciphertext_and_tag_length, output,
        output_length);
}
