// Base32 of RFC 4648, lenient in what it skips and strict in what it decodes.
#include "otp/Base32.h"

#include <array>
#include <cstdint>

namespace tallykeep::Base32 {
namespace {

// Converts between bytes and Base32 text through a small bit buffer in both directions. Decoding
// gathers 5 bits a character and releases a byte once 8 are there; encoding gathers 8 bits a byte
// and releases a character for every 5. A character's position in this alphabet is its value, and
// the decoding table is derived from it, so both directions agree.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The table is a compile-time constant, so it is built before any thread can read it.
constexpr std::array<std::int8_t, 256> makeDecodingTable()
{
    std::array<std::int8_t, 256> table {};
    // Zero is the value of "A", so characters outside the alphabet need a negative mark.
    table.fill(-1);
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        const auto byte = static_cast<unsigned char>(alphabet[index]);
        table[byte] = static_cast<std::int8_t>(index);
        if (byte >= 'A' && byte <= 'Z') {
            table[byte - 'A' + 'a'] = static_cast<std::int8_t>(index);
        }
    }
    return table;
}

constexpr auto decodingTable = makeDecodingTable();

bool isSkipped(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ' || byte == '-'
        || byte == '=';
}

} // namespace

std::optional<Bytes> decode(std::string_view text)
{
    Bytes result;
    result.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isSkipped(byte)) {
            continue;
        }
        const auto value = decodingTable[byte];
        if (value < 0) {
            return std::nullopt;
        }
        // At most 7 bits wait here, so the buffer never holds more than 12. For "MY", 12 and 24
        // make 408 in 10 bits; shifting out 2 gives 102, the byte "f".
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        ++characters;
        if (bits >= 8) {
            bits -= 8;
            result.push_back(static_cast<std::uint8_t>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    // 1, 3 or 6 characters of a group leave 5 to 7 bits: more than padding, less than a byte.
    if (characters * 5 % 8 >= 5) {
        return std::nullopt;
    }
    return result;
}

namespace {

template <class Text> Text encoded(ByteView bytes, bool padding)
{
    Text text;
    if (bytes.empty()) {
        return text;
    }
    // Counts whole groups of 8 characters, padding included, so the text doesn't outgrow its
    // storage while it is written.
    text.reserve((bytes.size() + 4) / 5 * 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const auto byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // Up to 4 bits are left from the previous byte, so a byte yields one or two characters.
        while (bits >= 5) {
            bits -= 5;
            text.push_back(alphabet[(buffer >> bits) & 0x1F]);
        }
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0) {
        // The last bits move to the top of a final character, with zeros below: byte 0x66 gives
        // "M", leaves 110, and that becomes 11000, "Y".
        text.push_back(alphabet[(buffer << (5 - bits)) & 0x1F]);
    }
    if (padding) {
        // The outer remainder keeps a full group from gaining eight more "=".
        text.append((8 - text.size() % 8) % 8, '=');
    }
    return text;
}

} // namespace

std::string encode(ByteView bytes, bool padding)
{
    return encoded<std::string>(bytes, padding);
}

SecureString encodeSecure(ByteView bytes, bool padding)
{
    return encoded<SecureString>(bytes, padding);
}

} // namespace tallykeep::Base32
