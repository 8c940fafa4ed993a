/*
 * Writes each byte as two digits, high half first, so 0x0A gives "0a" and an empty view gives an
 * empty string.
 */
#include "common/Hex.h"

#include <string_view>

namespace tallykeep::Hex {

std::string encode(ByteView bytes)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace tallykeep::Hex
