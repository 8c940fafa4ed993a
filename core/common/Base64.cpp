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

constexpr std::size_t encodedLength(std::size_t size, bool padding)
{
    const std::size_t rest = size % 3;
    return size / 3 * 4 + (rest == 0 ? 0 : padding ? 4 : rest + 1);
}

// Written through a pointer into storage of the final size, padding already in place: device ids
// are encoded for every grant of a share manifest that is read.
void encodeInto(ByteView bytes, std::string_view alphabet, char* out)
{
    const std::size_t rest = bytes.size() % 3;
    const std::size_t groups = bytes.size() / 3;
    const std::uint8_t* in = bytes.data();
    for (std::size_t group = 0; group < groups; ++group, in += 3, out += 4) {
        const uint32_t bits = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        out[0] = alphabet[(bits >> 18) & 63];
        out[1] = alphabet[(bits >> 12) & 63];
        out[2] = alphabet[(bits >> 6) & 63];
        out[3] = alphabet[bits & 63];
    }
    if (rest != 0) {
        const uint32_t bits = (uint32_t(in[0]) << 16) | (rest == 2 ? uint32_t(in[1]) << 8 : 0);
        out[0] = alphabet[(bits >> 18) & 63];
        out[1] = alphabet[(bits >> 12) & 63];
        if (rest == 2) {
            out[2] = alphabet[(bits >> 6) & 63];
        }
    }
}

std::string encodeWith(ByteView bytes, std::string_view alphabet, bool padding)
{
    std::string text(encodedLength(bytes.size(), padding), '=');
    encodeInto(bytes, alphabet, text.data());
    return text;
}

// Each character's six bits already moved to their place in a group of four, so that a group
// decodes with four loads and three ORs; a character outside the alphabet sets bits above the
// group's 24, which one test per group catches.
using ShiftedTable = std::array<uint32_t, 256>;

constexpr uint32_t invalidBits = 0xFF000000;

constexpr ShiftedTable shiftedTable(const std::array<int8_t, 256>& table, unsigned shift)
{
    ShiftedTable shifted {};
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        shifted[i] = table[i] < 0 ? invalidBits : static_cast<uint32_t>(table[i]) << shift;
    }
    return shifted;
}

struct GroupTables {
    ShiftedTable first, second, third, fourth;
};

constexpr GroupTables groupTables(const std::array<int8_t, 256>& table)
{
    return { shiftedTable(table, 18), shiftedTable(table, 12), shiftedTable(table, 6),
        shiftedTable(table, 0) };
}

constexpr GroupTables standardGroups = groupTables(standardTable);
constexpr GroupTables urlGroups = groupTables(urlTable);

// Decodes unpadded data characters; refuses a length no byte string has and non-zero spare bits.
// Whole groups of four characters are decoded at once into a buffer of the final size: byte fields
// of records are read on hot paths.
std::optional<Bytes> decodeData(std::string_view text, const GroupTables& tables)
{
    const std::size_t rest = text.size() % 4;
    if (rest == 1) {
        return std::nullopt;
    }
    const std::size_t groups = text.size() / 4;
    Bytes bytes(groups * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* out = bytes.data();
    for (std::size_t group = 0; group < groups; ++group, in += 4, out += 3) {
        const uint32_t bits = tables.first[in[0]] | tables.second[in[1]] | tables.third[in[2]]
            | tables.fourth[in[3]];
        if ((bits & invalidBits) != 0) {
            return std::nullopt;
        }
        out[0] = static_cast<uint8_t>(bits >> 16);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits);
    }
    if (rest == 0) {
        return bytes;
    }
    // Two characters carry one byte and four spare bits, three carry two bytes and two.
    const uint32_t bits
        = tables.first[in[0]] | tables.second[in[1]] | (rest == 3 ? tables.third[in[2]] : 0);
    const uint32_t spare = rest == 2 ? 0x00FFFF : 0x0000FF;
    if ((bits & (invalidBits | spare)) != 0) {
        return std::nullopt;
    }
    out[0] = static_cast<uint8_t>(bits >> 16);
    if (rest == 3) {
        out[1] = static_cast<uint8_t>(bits >> 8);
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
    return decodeData(data, standardGroups);
}

std::string encodeURL(ByteView bytes)
{
    return encodeWith(bytes, urlAlphabet, false);
}

bool isURLEncodingOf(std::string_view text, ByteView bytes)
{
    // Short values, as device ids are, are written on the stack rather than in a new string.
    constexpr std::size_t stackBytes = 48;
    if (bytes.size() > stackBytes) {
        return text == encodeURL(bytes);
    }
    std::array<char, encodedLength(stackBytes, false)> buffer;
    const std::size_t length = encodedLength(bytes.size(), false);
    encodeInto(bytes, urlAlphabet, buffer.data());
    return text == std::string_view(buffer.data(), length);
}

std::optional<Bytes> decodeURL(std::string_view text)
{
    return decodeData(text, urlGroups);
}

} // namespace tallykeep::Base64
