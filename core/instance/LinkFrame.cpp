// LinkFrame: see the header. The length is checked before anything else, so a sender cannot make
// the receiver wait for, or hold, more than one bounded frame.
#include "instance/LinkFrame.h"

#include <cstdint>

#include "common/UnicodeText.h"

namespace tallykeep::LinkFrame {

Reading read(ByteView received)
{
    if (received.size() < headerSize) {
        return {};
    }
    const std::size_t length = (std::size_t { received[0] } << 24)
        | (std::size_t { received[1] } << 16) | (std::size_t { received[2] } << 8)
        | std::size_t { received[3] };
    if (length > maxLinkSize || received.size() > headerSize + length) {
        return { Reading::State::refused, {} };
    }
    if (received.size() < headerSize + length) {
        return {};
    }
    const auto text = textOf(received.subspan(headerSize));
    if (!UnicodeText::isValidUTF8(text)) {
        return { Reading::State::refused, {} };
    }
    return { Reading::State::complete, SecureString(text) };
}

std::optional<Bytes> write(std::string_view link)
{
    if (link.size() > maxLinkSize) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(link.size());
    Bytes frame { static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length) };
    frame.insert(frame.end(), link.begin(), link.end());
    return frame;
}

} // namespace tallykeep::LinkFrame
