// HTTPResponseReader: one HTTP/1.1 response (RFC 9112), read from the bytes of a connection as
// they arrive, without a socket or Qt. The transport sends one request per connection, so the
// reader takes one final response, passing over interim (1xx) ones, and bounds everything it
// keeps: the heads, each chunk-size line and the body, whose limit the caller sets. A response it
// cannot frame with certainty is refused rather than guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/Bytes.h"

namespace tallykeep {

class HTTPResponseReader {
public:
    // The status lines, header fields and trailer fields of a response, interim ones included.
    static constexpr std::size_t maxHeadSize = 64 * 1024;
    // A chunk-size line with its extensions.
    static constexpr std::size_t maxChunkLineSize = 4 * 1024;

    enum class State {
        // More bytes are needed.
        reading,
        // The whole response has been read; anything after it is ignored.
        complete,
        // The body is longer than the limit: it is neither kept nor read on. The status holds.
        oversized,
        // Not an HTTP/1.x response, a head over its bound, a switch of protocols, or framing
        // that cannot be trusted (a transfer coding other than chunked, Content-Length values
        // that disagree, a chunk that does not end where its size says).
        malformed,
    };

    // bodyless: the request was HEAD, so the response has no body whatever its head says.
    explicit HTTPResponseReader(std::size_t maxBodySize, bool bodyless = false);

    // Reads the next bytes of the connection.
    State read(ByteView bytes);
    // The connection ended: a body that runs to the end of the connection is complete; any
    // other response not complete by now was cut short and stays reading.
    State finish();

    State state() const noexcept { return m_state; }
    // The final status once its head has been read, else 0.
    int status() const noexcept { return m_status; }
    // The body read so far; all of it once complete, nothing once oversized.
    Bytes takeBody() { return std::move(m_body); }

private:
    enum class Phase {
        statusLine,
        headerLine,
        lengthBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailerLine,
        bodyUntilClose,
        done,
    };

    bool takeLine(std::string_view& input, std::size_t limit);
    void statusLine();
    void headerLine();
    void endOfHead();
    void chunkSizeLine();
    void trailerLine();
    void appendBody(std::string_view bytes);
    void fail(State state);

    std::size_t m_maxBodySize;
    bool m_bodyless;
    State m_state = State::reading;
    Phase m_phase = Phase::statusLine;
    // The line being read, without its line break once whole; wiped, as headers carry cookies
    // and the like.
    SecureString m_line;
    std::size_t m_lineBytes = 0;
    std::size_t m_headBytes = 0;
    int m_status = 0;
    int m_headStatus = 0;
    std::optional<std::uint64_t> m_contentLength;
    bool m_chunked = false;
    std::uint64_t m_remaining = 0;
    Bytes m_body;
};

} // namespace tallykeep
