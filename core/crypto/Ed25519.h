// Ed25519 (RFC 8032): the owner's signatures over iCloud share manifests, with raw 32-byte keys
// and 64-byte signatures. A failure of the library itself is an Ed25519Error, whose fixed message
// never quotes a key.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "common/Bytes.h"

namespace tallykeep {

class Ed25519Error : public std::runtime_error {
public:
    Ed25519Error();
};

namespace Ed25519 {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t signatureSize = 64;

// 32 bytes from the system's random source; its failure is VaultError.keychain.
Bytes generatePrivateKey();
// The raw public key of a raw private key. Throws Ed25519Error.
Bytes publicKey(ByteView privateKey);
// Throws Ed25519Error.
Bytes sign(ByteView privateKey, ByteView message);
// Whether the library takes the bytes as a raw public key.
bool isPublicKey(ByteView publicKey);
// False for a key that is not one, a signature that is not 64 bytes, or one that does not verify.
bool verify(ByteView publicKey, ByteView message, ByteView signature);

} // namespace Ed25519

} // namespace tallykeep
