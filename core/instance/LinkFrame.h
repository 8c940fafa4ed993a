// LinkFrame: the message of the single-instance hand-off, read and written without Qt or a
// socket. A later launch sends one frame, a 4-byte big-endian length and that many bytes of
// UTF-8: the link it was opened with, possibly empty. One connection carries one frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep::LinkFrame {

inline constexpr std::size_t headerSize = 4;
inline constexpr std::size_t maxLinkSize = 64 * 1024;

struct Reading {
    enum class State {
        // Not all of the frame has arrived yet.
        incomplete,
        // Not one of ours: a length over maxLinkSize, bytes beyond the frame, or text that is
        // not UTF-8. The connection should be dropped.
        refused,
        complete,
    };
    State state = State::incomplete;
    // The link, once complete; wiped when released.
    SecureString link;
};

// What the bytes received on a connection so far hold.
Reading read(ByteView received);

// The frame of a link; nothing when the link is over maxLinkSize bytes.
std::optional<Bytes> write(std::string_view link);

} // namespace tallykeep::LinkFrame
