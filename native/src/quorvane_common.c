/* quorvane_core's shared rules and the algorithms it fetches once per process. */
#include "quorvane_internal.h"

#include <pthread.h>
#include <stdlib.h>

/* Checks pointer and length pairs, ends the process on failures that have no answer, and hands out
   OpenSSL algorithms. Each getter goes through qv_fetch, so the first call fetches the whole set
   and later ones only read the static pointers. Callers borrow these objects and must not free
   them. */
int qv_buffer_ok(const void* pointer, size_t length)
{
    return length == 0 || (pointer != NULL && length <= (size_t)PTRDIFF_MAX);
}

void qv_fail(void)
{
    abort();
}

static pthread_once_t qv_fetch_once = PTHREAD_ONCE_INIT;
static EVP_CIPHER* qv_fetched_aes256gcm;
static EVP_CIPHER* qv_fetched_aes128gcm;
static EVP_MD* qv_fetched_hashes[QV_HASH_COUNT];
static EVP_KDF* qv_fetched_hkdf;

static void qv_fetch_algorithms(void)
{
    /* The order gives each index its meaning and must match the length tables in quorvane_hotp.c. */
    static const char* const hash_names[QV_HASH_COUNT] = { "SHA1", "SHA256", "SHA512" };

    qv_fetched_aes256gcm = EVP_CIPHER_fetch(NULL, "AES-256-GCM", NULL);
    qv_fetched_aes128gcm = EVP_CIPHER_fetch(NULL, "AES-128-GCM", NULL);
    qv_fetched_hkdf = EVP_KDF_fetch(NULL, "HKDF", NULL);
    if (qv_fetched_aes256gcm == NULL || qv_fetched_aes128gcm == NULL || qv_fetched_hkdf == NULL) {
        qv_fail();
    }
    for (int hash = 0; hash < QV_HASH_COUNT; ++hash) {
        qv_fetched_hashes[hash] = EVP_MD_fetch(NULL, hash_names[hash], NULL);
        if (qv_fetched_hashes[hash] == NULL) {
            qv_fail();
        }
    }
}

static void qv_fetch(void)
{
    if (pthread_once(&qv_fetch_once, qv_fetch_algorithms) != 0) {
        qv_fail();
    }
}

const EVP_CIPHER* qv_aes256gcm(void)
{
    qv_fetch();
    return qv_fetched_aes256gcm;
}

const EVP_CIPHER* qv_aes128gcm(void)
{
    qv_fetch();
    return qv_fetched_aes128gcm;
}

const EVP_MD* qv_hash(enum qv_hash hash)
{
    qv_fetch();
    /* There is no range check here, so the caller must pass a value below QV_HASH_COUNT. */
    return qv_fetched_hashes[hash];
}

EVP_KDF* qv_hkdf(void)
{
    qv_fetch();
    return qv_fetched_hkdf;
}
