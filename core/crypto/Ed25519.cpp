// Ed25519 over OpenSSL's one-shot EVP_DigestSign and EVP_DigestVerify, which take no digest for
// this algorithm.
#include "crypto/Ed25519.h"

#include <memory>
#include <openssl/evp.h>

#include "crypto/VaultCipher.h"

namespace tallykeep {

Ed25519Error::Ed25519Error()
    : std::runtime_error("The signing key couldn\u2019t be used.")
{
}

namespace Ed25519 {
namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPointer = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Turns raw bytes into an OpenSSL key or throws, so callers can use the result without a null
// check. The length isn't tested here: OpenSSL returns null for anything but 32 bytes, and that
// null becomes the exception.
KeyPointer privateKeyOf(ByteView privateKey)
{
    KeyPointer key(EVP_PKEY_new_raw_private_key(
                       EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()),
        &EVP_PKEY_free);
    if (!key) {
        throw Ed25519Error();
    }
    return key;
}

// Unlike privateKeyOf, this hands a null key back instead of throwing, because isPublicKey and
// verify answer false for a bad key.
KeyPointer publicKeyOf(ByteView publicKey)
{
    return KeyPointer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        &EVP_PKEY_free);
}

} // namespace

Bytes generatePrivateKey()
{
    // An Ed25519 private key is a seed that the algorithm hashes before use, so any 32 random
    // bytes will do and none need rejecting.
    return VaultCipher::randomBytes(keySize);
}

Bytes publicKey(ByteView privateKey)
{
    const KeyPointer key = privateKeyOf(privateKey);
    Bytes raw(keySize);
    // Holds the buffer's capacity going in and the written length coming out, hence the comparison
    // with keySize afterwards.
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 || size != keySize) {
        throw Ed25519Error();
    }
    return raw;
}

Bytes sign(ByteView privateKey, ByteView message)
{
    const KeyPointer key = privateKeyOf(privateKey);
    const ContextPointer context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Bytes signature(signatureSize);
    std::size_t size = signature.size();
    // The null test must come first, since the later calls use the context. Signing needs the
    // whole message in one call, as Ed25519 passes over it twice.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size())
            != 1
        || size != signatureSize) {
        throw Ed25519Error();
    }
    return signature;
}

bool isPublicKey(ByteView publicKey)
{
    return publicKey.size() == keySize && publicKeyOf(publicKey) != nullptr;
}

bool verify(ByteView publicKey, ByteView message, ByteView signature)
{
    if (publicKey.size() != keySize || signature.size() != signatureSize) {
        return false;
    }
    const KeyPointer key = publicKeyOf(publicKey);
    const ContextPointer context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Only a result of 1 counts as verified. OpenSSL reports a mismatch as 0 and other errors as 0
    // or a negative value, so comparing with 1 turns them all into false.
    return key && context
        && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(
               context.get(), signature.data(), signature.size(), message.data(), message.size())
        == 1;
}

} // namespace Ed25519

} // namespace tallykeep
