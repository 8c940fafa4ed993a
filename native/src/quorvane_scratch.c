/* The per-thread scratch buffer in which opening holds plaintext until the tag has been checked.
 *
 * A fresh buffer per call would cost far more than the cipher: a box of a few hundred KiB is
 * beyond malloc's mmap threshold, or makes the heap trim itself once freed next to the caller's
 * output, and every page then comes back from the kernel zeroed and faulted in one by one. So
 * each thread keeps one buffer up to a ceiling, wiped after every use and released with the
 * thread; only larger boxes get a buffer of their own. */
#define _DEFAULT_SOURCE
#include "quorvane_internal.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

/* Twice the largest backup snapshot. */
enum { QV_SCRATCH_CEILING = 1024 * 1024 };

struct qv_scratch {
    uint8_t* bytes;
    size_t capacity;
};

static pthread_once_t qv_scratch_once = PTHREAD_ONCE_INIT;
static pthread_key_t qv_scratch_key;

static void qv_scratch_release(void* value)
{
    struct qv_scratch* scratch = value;
    free(scratch->bytes);
    free(scratch);
}

static void qv_scratch_create_key(void)
{
    if (pthread_key_create(&qv_scratch_key, qv_scratch_release) != 0) {
        qv_fail();
    }
}

static struct qv_scratch* qv_thread_scratch(void)
{
    if (pthread_once(&qv_scratch_once, qv_scratch_create_key) != 0) {
        qv_fail();
    }
    struct qv_scratch* scratch = pthread_getspecific(qv_scratch_key);
    if (scratch == NULL) {
        scratch = calloc(1, sizeof *scratch);
        if (scratch == NULL || pthread_setspecific(qv_scratch_key, scratch) != 0) {
            qv_fail();
        }
    }
    return scratch;
}

/* calloc, so that the whole buffer holds zeros between uses: a wipe of the used part then
 * leaves no byte of any plaintext behind. */
uint8_t* qv_scratch_take(size_t length)
{
    if (length > QV_SCRATCH_CEILING) {
        uint8_t* own = calloc(length, 1);
        if (own == NULL) {
            qv_fail();
        }
        return own;
    }
    struct qv_scratch* scratch = qv_thread_scratch();
    if (scratch->capacity < length) {
        free(scratch->bytes);
        scratch->bytes = calloc(length, 1);
        if (scratch->bytes == NULL) {
            qv_fail();
        }
        scratch->capacity = length;
    }
    return scratch->bytes;
}

void qv_scratch_move_out(uint8_t* scratch, uint8_t* destination, size_t length)
{
    /* explicit_bzero rather than OPENSSL_cleanse: the same guarantee, several times faster on
     * buffers of this size. */
    if (destination != NULL) {
        memcpy(destination, scratch, length);
    }
    explicit_bzero(scratch, length);
    if (length > QV_SCRATCH_CEILING) {
        free(scratch);
    }
}
