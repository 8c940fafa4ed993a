// X25519Key: whether bytes stored as a device's or a share's public key can be used as a raw
// X25519 public key (RFC 7748).
#pragma once

#include "common/Bytes.h"

namespace tallykeep::X25519Key {

// OpenSSL takes any 32 bytes as a raw X25519 public key (RFC 7748 decoding checks no point), so
// past the length check this only fails when the library itself does.
bool isPublicKey(ByteView key);

} // namespace tallykeep::X25519Key
