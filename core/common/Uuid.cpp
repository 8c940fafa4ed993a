// Uuid text and random generation. getrandom(2) keeps the type free of the cipher layer.
#include "common/Uuid.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <system_error>

namespace tallykeep {
namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";
constexpr std::string_view lowerHexDigits = "0123456789abcdef";

// Where the two digits of each byte stand in the text; the hyphens take the places in between.
constexpr std::array<std::size_t, 16> digitOffsets
    = { 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34 };
constexpr std::size_t textLength = 36;

// The value of every byte as a hexadecimal digit in either case, -1 for a byte that is none: one
// look-up per digit, as every entry of every vault has an id to read.
constexpr auto hexValues = [] {
    std::array<std::int8_t, 256> values {};
    values.fill(-1);
    for (std::size_t digit = 0; digit < hexDigits.size(); ++digit) {
        const auto value = static_cast<std::int8_t>(digit);
        values[static_cast<unsigned char>(hexDigits[digit])] = value;
        values[static_cast<unsigned char>(lowerHexDigits[digit])] = value;
    }
    return values;
}();

} // namespace

Uuid Uuid::random()
{
    Uuid uuid;
    std::size_t filled = 0;
    while (filled < uuid.bytes.size()) {
        const auto count = getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(count);
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != textLength || text[8] != '-' || text[13] != '-' || text[18] != '-'
        || text[23] != '-') {
        return std::nullopt;
    }
    Uuid uuid;
    for (std::size_t index = 0; index < uuid.bytes.size(); ++index) {
        const auto offset = digitOffsets[index];
        const int high = hexValues[static_cast<unsigned char>(text[offset])];
        const int low = hexValues[static_cast<unsigned char>(text[offset + 1])];
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes[index] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return uuid;
}

std::string Uuid::text() const
{
    std::string result(textLength, '-');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        result[digitOffsets[index]] = hexDigits[bytes[index] >> 4];
        result[digitOffsets[index] + 1] = hexDigits[bytes[index] & 0x0F];
    }
    return result;
}

std::size_t UuidHash::operator()(const Uuid& uuid) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), sizeof high);
    std::memcpy(&low, uuid.bytes.data() + sizeof high, sizeof low);
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}

} // namespace tallykeep
