/* HKDF (RFC 5869) with SHA-256 through OpenSSL's KDF provider. */
#include "quorvane_core.h"
#include "quorvane_internal.h"

#include <string.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>

/* 255 blocks of SHA-256 output. */
enum { QV_HKDF_OUTPUT_LIMIT = 255 * 32 };

int32_t quorvane_hkdf_sha256(const uint8_t* salt, size_t salt_length,
    const uint8_t* input_key_material, size_t input_key_material_length, const uint8_t* info,
    size_t info_length, uint8_t* output, size_t output_length)
{
    if (output_length > QV_HKDF_OUTPUT_LIMIT || !qv_buffer_ok(salt, salt_length)
        || !qv_buffer_ok(input_key_material, input_key_material_length)
        || !qv_buffer_ok(info, info_length) || !qv_buffer_ok(output, output_length)) {
        return -1;
    }
    if (output_length == 0) {
        return 0;
    }
    memset(output, 0, output_length);

    /* OSSL_PARAM wants non-const pointers but only reads through them. An absent salt is the
     * provider's default of HashLen zero bytes, as RFC 5869 defines it. An empty key is still
     * passed: the provider refuses a missing key but accepts an empty one. */
    static const uint8_t empty[1] = { 0 };
    OSSL_PARAM params[5];
    size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, "SHA256", 0);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
        (void*)(input_key_material_length > 0 ? input_key_material : empty),
        input_key_material_length);
    if (salt_length > 0) {
        params[count++]
            = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, (void*)salt, salt_length);
    }
    if (info_length > 0) {
        params[count++]
            = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, (void*)info, info_length);
    }
    params[count] = OSSL_PARAM_construct_end();

    EVP_KDF_CTX* context = EVP_KDF_CTX_new(qv_hkdf());
    if (context == NULL) {
        qv_fail();
    }
    /* The one thing the provider refuses once the checks above hold is an info longer than its
     * own cap (32 KiB in OpenSSL 3.0.19): that is a refusal, answered with the zeroed output. */
    ERR_set_mark();
    int derived = EVP_KDF_derive(context, output, output_length, params) == 1;
    ERR_pop_to_mark();
    EVP_KDF_CTX_free(context);
    if (!derived) {
        OPENSSL_cleanse(output, output_length);
        return -1;
    }
    return 0;
}
