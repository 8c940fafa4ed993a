// SHA256: the program's one SHA-256, the digest of identifiers (device ids from public keys,
// keychain accounts, zone names, the sign-in challenge and nonce). A digest that cannot be
// computed throws; no caller ever goes on without one.
#pragma once

#include "common/Bytes.h"

namespace tallykeep::SHA256 {

inline constexpr std::size_t digestSize = 32;

Bytes digest(ByteView data);

} // namespace tallykeep::SHA256
