// HPKE: single-shot messages of RFC 9180 in base mode under DHKEM(X25519, HKDF-SHA256),
// HKDF-SHA256 and AES-256-GCM, and raw X25519 public keys, over quorvane_core. Its failures are
// HPKEError, the key library's own error, with fixed messages that never quote a key.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "common/Bytes.h"

namespace tallykeep {

class HPKEError : public std::runtime_error {
public:
    enum class Case {
        // A key that is not 32 bytes, or a public key whose shared secret is all zeros.
        invalidKey,
        // The message was not sealed to this key with this info and associated data, or was
        // changed.
        authenticationFailure,
        // An info longer than the library takes, or a plaintext longer than AES-GCM takes.
        invalidParameter,
    };

    explicit HPKEError(Case errorCase);

    Case errorCase() const noexcept { return m_case; }

private:
    Case m_case;
};

namespace HPKE {

// X25519 keys and the encapsulated key.
inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t tagSize = 16;
// A message is the encapsulated key, then the ciphertext with its tag.
inline constexpr std::size_t overhead = keySize + tagSize;

// Throws HPKEError.
Bytes publicKey(ByteView privateKey);
// A fresh ephemeral key for every message.
Bytes seal(ByteView recipientPublicKey, ByteView info, ByteView associatedData, ByteView plaintext);
// The recipient's public key is that of its private key; callers that hold it already save a
// scalar multiplication.
Bytes open(ByteView recipientPrivateKey, ByteView recipientPublicKey, ByteView message,
    ByteView info, ByteView associatedData);

} // namespace HPKE

} // namespace tallykeep
