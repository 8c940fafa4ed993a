// The raw X25519 public key check, through OpenSSL.
#include "cloudkit/X25519Key.h"

#include <memory>
#include <openssl/evp.h>

namespace tallykeep::X25519Key {

bool isPublicKey(ByteView key)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()),
        &EVP_PKEY_free);
    return parsed != nullptr;
}

} // namespace tallykeep::X25519Key
