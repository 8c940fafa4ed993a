// HPKE over quorvane_core: argument checks that tell a bad key from a refused message.
#include "crypto/HPKE.h"

#include "quorvane_core.h"

namespace tallykeep {

namespace {

std::string messageOf(HPKEError::Case errorCase)
{
    // There is no default label, so a compiler can warn when a new case lacks a message. The
    // return after the switch covers a value outside the enumeration.
    switch (errorCase) {
    case HPKEError::Case::invalidKey:
        return "The key isn\u2019t a usable X25519 key.";
    case HPKEError::Case::authenticationFailure:
        return "The sealed key couldn\u2019t be opened with this device\u2019s key.";
    case HPKEError::Case::invalidParameter:
        return "The key couldn\u2019t be sealed with these parameters.";
    }
    return "The key couldn\u2019t be sealed with these parameters.";
}

// Checks the length only. Whether the library accepts the key shows later, in the status of the
// native call.
void requireKey(ByteView key)
{
    if (key.size() != HPKE::keySize) {
        throw HPKEError(HPKEError::Case::invalidKey);
    }
}

// AES-GCM takes at most 2^39 - 256 bits under one nonce.
constexpr std::size_t maximumPlaintext = (std::size_t { 1 } << 36) - 32;

// Both limits are inclusive. seal runs this before it adds the overhead to the plaintext size, so
// with a 64-bit size_t that sum can't wrap around.
void requireParameters(ByteView info, std::size_t plaintextSize)
{
    if (info.size() > QUORVANE_HPKE_INFO_LIMIT || plaintextSize > maximumPlaintext) {
        throw HPKEError(HPKEError::Case::invalidParameter);
    }
}

} // namespace

HPKEError::HPKEError(Case errorCase)
    : std::runtime_error(messageOf(errorCase))
    , m_case(errorCase)
{
}

namespace HPKE {

Bytes publicKey(ByteView privateKey)
{
    requireKey(privateKey);
    Bytes key(keySize);
    // The library fills the buffer in place and any non-zero status is reported as invalidKey, so
    // a partly written key never reaches the caller.
    if (quorvane_x25519_public_key(privateKey.data(), privateKey.size(), key.data(), key.size())
        != 0) {
        throw HPKEError(HPKEError::Case::invalidKey);
    }
    return key;
}

Bytes seal(ByteView recipientPublicKey, ByteView info, ByteView associatedData, ByteView plaintext)
{
    requireKey(recipientPublicKey);
    requireParameters(info, plaintext.size());
    // Sealed in place: the encapsulated key first, then the ciphertext, never copied.
    Bytes message(plaintext.size() + overhead);
    // The output goes to two adjoining regions of one buffer. A 5-byte plaintext gives a 53-byte
    // message: the encapsulated key in bytes 0 to 31, then 21 bytes of ciphertext and tag from
    // byte 32.
    if (quorvane_hpke_seal(QUORVANE_HPKE_AES_256_GCM, recipientPublicKey.data(),
            recipientPublicKey.size(), info.data(), info.size(), associatedData.data(),
            associatedData.size(), plaintext.data(), plaintext.size(), message.data(), keySize,
            message.data() + keySize, message.size() - keySize)
        != 0) {
        // With the sizes checked, what the library refuses is a public key of small order.
        throw HPKEError(HPKEError::Case::invalidKey);
    }
    return message;
}

Bytes open(ByteView recipientPrivateKey, ByteView recipientPublicKey, ByteView message,
    ByteView info, ByteView associatedData)
{
    requireKey(recipientPrivateKey);
    requireKey(recipientPublicKey);
    // The plaintext size is passed as 0 because only the info limit matters when opening.
    requireParameters(info, 0);
    // Must come before the subtraction below, which would wrap to a huge size for a short message.
    // 47 bytes are refused here, while 48 are a valid length and stand for an empty plaintext.
    if (message.size() < overhead) {
        throw HPKEError(HPKEError::Case::authenticationFailure);
    }
    Bytes plaintext(message.size() - overhead);
    if (quorvane_hpke_open(QUORVANE_HPKE_AES_256_GCM, recipientPrivateKey.data(),
            recipientPrivateKey.size(), recipientPublicKey.data(), recipientPublicKey.size(),
            message.data(), keySize, info.data(), info.size(), associatedData.data(),
            associatedData.size(), message.data() + keySize, message.size() - keySize,
            plaintext.data(), plaintext.size())
        != 0) {
        // Every refusal by the library ends in this one error, whether the key, info, associated
        // data or message was at fault. The plaintext buffer is dropped with the exception, so
        // nothing unauthenticated is returned.
        throw HPKEError(HPKEError::Case::authenticationFailure);
    }
    return plaintext;
}

} // namespace HPKE

} // namespace tallykeep
