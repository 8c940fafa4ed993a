// SHA-256 through OpenSSL: the one-shot digest, and a context reused for many digests in a row.
#include "crypto/SHA256.h"

#include <new>

#include <openssl/evp.h>

namespace tallykeep::SHA256 {

namespace {

// Fetched once: OpenSSL 3.0 otherwise looks the algorithm up by name on every call, which costs
// more than hashing a key. A manifest check hashes 64 of them.
const EVP_MD* sha256()
{
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

} // namespace

Bytes digest(ByteView data)
{
    const EVP_MD* algorithm = sha256();
    Bytes digest(digestSize);
    unsigned int size = 0;
    // Only an allocation failure inside OpenSSL, or a configuration of it that offers no SHA-256,
    // makes this fail.
    if (algorithm == nullptr
        || EVP_Digest(data.data(), data.size(), digest.data(), &size, algorithm, nullptr) != 1
        || size != digestSize) {
        throw std::bad_alloc();
    }
    return digest;
}

Digester::Digester()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context) {
        throw std::bad_alloc();
    }
}

std::array<std::uint8_t, digestSize> Digester::operator()(ByteView data)
{
    std::array<std::uint8_t, digestSize> digest {};
    unsigned int size = 0;
    const EVP_MD* algorithm = sha256();
    if (algorithm == nullptr || EVP_DigestInit_ex(m_context.get(), algorithm, nullptr) != 1
        || EVP_DigestUpdate(m_context.get(), data.data(), data.size()) != 1
        || EVP_DigestFinal_ex(m_context.get(), digest.data(), &size) != 1 || size != digestSize) {
        throw std::bad_alloc();
    }
    return digest;
}

void Digester::Free::operator()(evp_md_ctx_st* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

} // namespace tallykeep::SHA256
