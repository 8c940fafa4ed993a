// Base64 of RFC 4648: standard alphabet with padding, and base64url without padding. The decoders
// accept only canonical text (the one text the encoder would write), so a value has one spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::Base64 {

std::string encode(ByteView bytes);
// Padded standard Base64; any other character, missing or extra padding, or non-zero bits after
// the last byte gives no result.
std::optional<Bytes> decode(std::string_view text);

std::string encodeURL(ByteView bytes);
// Whether text is exactly what encodeURL writes for bytes, without building that text.
bool isURLEncodingOf(std::string_view text, ByteView bytes);
// Unpadded base64url, as strict as decode.
std::optional<Bytes> decodeURL(std::string_view text);

} // namespace tallykeep::Base64
