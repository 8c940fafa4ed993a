// Strict reading and writing of 43-character identifiers.
#include "managed/ManagedKeyEncoding.h"

#include <algorithm>

#include "common/Base64.h"

namespace tallykeep::ManagedKeyEncoding {

std::string encode(ByteView bytes)
{
    std::string text = Base64::encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

std::optional<Bytes> decode(std::string_view text)
{
    if (text.size() != textLength) {
        return std::nullopt;
    }
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    standard += '=';
    auto bytes = Base64::decode(standard);
    if (!bytes || bytes->size() != byteCount) {
        return std::nullopt;
    }
    // The round trip is what refuses "+" and "/" written in place of "-" and "_", and a last
    // character with spare bits set, whichever Base64 reader sits underneath.
    if (encode(*bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace tallykeep::ManagedKeyEncoding
