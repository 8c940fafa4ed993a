// HexBytes: hexadecimal test vectors.
#include "HexBytes.h"

#include <gtest/gtest.h>

#include "common/Hex.h"

namespace tallykeep::HexBytes {

namespace {

// Turns hexadecimal test vectors into bytes and back. nibble() marks a character that is not a
// digit with -1, and fromHex() then records a failure and returns empty bytes; the calling test
// runs on, since ADD_FAILURE does not stop it.
int nibble(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

} // namespace

Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    if (hex.size() % 2 != 0) {
        ADD_FAILURE() << "odd number of hex digits: " << hex;
        return bytes;
    }
    bytes.reserve(hex.size() / 2);
    for (std::size_t index = 0; index < hex.size(); index += 2) {
        const int high = nibble(hex[index]);
        const int low = nibble(hex[index + 1]);
        if (high < 0 || low < 0) {
            ADD_FAILURE() << "not a hex digit in: " << hex;
            return {};
        }
        // The first digit is the high half: "2f" gives 2 << 4 | 15, which is 47.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string toHex(ByteView bytes)
{
    return Hex::encode(bytes);
}

} // namespace tallykeep::HexBytes
