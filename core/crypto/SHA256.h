// SHA256: the digest of identifiers (device ids from public keys, keychain accounts from account
// ids).
#pragma once

#include "common/Bytes.h"

namespace tallykeep::SHA256 {

inline constexpr std::size_t digestSize = 32;

Bytes digest(ByteView data);

} // namespace tallykeep::SHA256
