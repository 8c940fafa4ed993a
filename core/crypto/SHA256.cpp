// SHA-256 through OpenSSL's one-shot digest.
#include "crypto/SHA256.h"

#include <new>

#include <openssl/evp.h>

namespace tallykeep::SHA256 {

Bytes digest(ByteView data)
{
    Bytes digest(digestSize);
    unsigned int size = 0;
    // Only an allocation failure inside OpenSSL makes this fail.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1
        || size != digestSize) {
        throw std::bad_alloc();
    }
    return digest;
}

} // namespace tallykeep::SHA256
