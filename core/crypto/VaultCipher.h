// VaultCipher: the sealed box (12-byte nonce, AES-256-GCM ciphertext, 16-byte tag, a caller-given
// context bound in as associated data), HKDF-SHA256 key derivation and system random bytes.
#pragma once

#include <cstddef>

#include "common/Bytes.h"

namespace tallykeep::VaultCipher {

inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = nonceSize + tagSize;

// Throws VaultError.
Bytes seal(ByteView plaintext, ByteView key, ByteView context);
Bytes open(ByteView sealedBox, ByteView key, ByteView context);
Bytes randomBytes(std::size_t count);
Bytes deriveKey(ByteView input, ByteView salt, ByteView purpose);

} // namespace tallykeep::VaultCipher
