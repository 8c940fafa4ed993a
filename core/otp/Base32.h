// Base32 of RFC 4648. Decoding accepts either case and skips tab, line feed, carriage return,
// space, "-" and "=" wherever they stand; encoding writes upper case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::Base32 {

// The bytes the text encodes, or no result when it is not Base32. Empty bytes are a result.
std::optional<Bytes> decode(std::string_view text);

std::string encode(ByteView bytes, bool padding);
// The same text in wiping storage, for bytes that are a secret.
SecureString encodeSecure(ByteView bytes, bool padding);

} // namespace tallykeep::Base32
