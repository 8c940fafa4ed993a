#include "common/Base64.h"

#include <array>
#include <cstdint>

namespace tallykeep::Base64 {
namespace {

constexpr std::string_view standardAlphabet
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> decodingTable(std::string_view alphabet)
{
    std::array<int8_t, 256> table {};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr auto standardTable = decodingTable(standardAlphabet);
constexpr auto urlTable = decodingTable(urlAlphabet);

std::string encodeWith(ByteView bytes, std::string_view alphabet, bool padding)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group
            = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t group = uint32_t(bytes[i]) << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        if (padding) {
            text += "==";
        }
    } else if (rest == 2) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        if (padding) {
            text += '=';
        }
    }
    return text;
}

// Decodes unpadded data characters; refuses a length no byte string has and non-zero spare bits.
// Whole groups of four characters are decoded at once into a buffer of the final size: byte fields
// of records are read on hot paths.
std::optional<Bytes> decodeData(std::string_view text, const std::array<int8_t, 256>& table)
{
    const std::size_t rest = text.size() % 4;
    if (rest == 1) {
        return std::nullopt;
    }
    const std::size_t groups = text.size() / 4;
    Bytes bytes(groups * 3 + (rest == 0 ? 0 : rest - 1));
    const auto valueAt = [&](std::size_t index) {
        return static_cast<int>(table[static_cast<unsigned char>(text[index])]);
    };
    for (std::size_t group = 0; group < groups; ++group) {
        const int a = valueAt(group * 4);
        const int b = valueAt(group * 4 + 1);
        const int c = valueAt(group * 4 + 2);
        const int d = valueAt(group * 4 + 3);
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        const auto bits = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        bytes[group * 3] = static_cast<uint8_t>(bits >> 16);
        bytes[group * 3 + 1] = static_cast<uint8_t>(bits >> 8);
        bytes[group * 3 + 2] = static_cast<uint8_t>(bits);
    }
    if (rest == 0) {
        return bytes;
    }
    const std::size_t tail = groups * 4;
    const int a = valueAt(tail);
    const int b = valueAt(tail + 1);
    const int c = rest == 3 ? valueAt(tail + 2) : 0;
    // Two characters carry one byte and four spare bits, three carry two bytes and two.
    const int spare = rest == 2 ? (b & 0x0F) : (c & 0x03);
    if ((a | b | c) < 0 || spare != 0) {
        return std::nullopt;
    }
    const auto bits = static_cast<uint32_t>(a << 18 | b << 12 | c << 6);
    bytes[groups * 3] = static_cast<uint8_t>(bits >> 16);
    if (rest == 3) {
        bytes[groups * 3 + 1] = static_cast<uint8_t>(bits >> 8);
    }
    return bytes;
}

} // namespace

std::string encode(ByteView bytes)
{
    return encodeWith(bytes, standardAlphabet, true);
}

std::optional<Bytes> decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const auto data = text.substr(0, text.size() - padding);
    if (data.size() % 4 == 1 || (padding != 0 && data.size() % 4 + padding != 4)) {
        return std::nullopt;
    }
    return decodeData(data, standardTable);
}

std::string encodeURL(ByteView bytes)
{
    return encodeWith(bytes, urlAlphabet, false);
}

std::optional<Bytes> decodeURL(std::string_view text)
{
    return decodeData(text, urlTable);
}

} // namespace tallykeep::Base64
