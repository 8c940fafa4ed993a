// ManagedKeyEncoding: the text form of the program's 32-byte identifiers and tokens (managed vault
// ids, invitation tokens, device ids, recovery proofs): unpadded base64url, 43 characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::ManagedKeyEncoding {

inline constexpr std::size_t byteCount = 32;
inline constexpr std::size_t textLength = 43;

// Standard Base64 with "+" as "-", "/" as "_" and the padding removed.
std::string encode(ByteView bytes);
// 32 bytes only when the text is exactly what encode writes for them; otherwise no result.
std::optional<Bytes> decode(std::string_view text);

} // namespace tallykeep::ManagedKeyEncoding
