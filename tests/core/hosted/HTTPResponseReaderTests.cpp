// The transport's reader of HTTP/1.1 responses: how each framing ends a body, and what it refuses
// or stops reading. Every case is read twice, in one piece and a byte at a time, as a connection
// may deliver it either way.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hosted/HTTPResponseReader.h"

namespace tallykeep {
namespace {

using State = HTTPResponseReader::State;

// Each case pairs the bytes of a response with the state, status and body that reading them must
// give. readWhole and readByteByByte each build a fresh reader from the case's limit and bodyless
// flag, feed it the bytes, call finish if the case closes the connection, and return a Result. The
// tests run both over their tables and compare the Result with the case. A reader that depends on
// where the input is split therefore fails in one of the two runs, under the case's name from
// SCOPED_TRACE.
struct Case {
    const char* name;
    std::string wire;
    State state;
    int status = 0;
    std::string body = {};
    // The connection ends after the bytes.
    bool closed = false;
    // Handed to the reader at construction, because nothing in the bytes tells it: a reply to HEAD
    // may state a length for a body that never follows.
    bool bodyless = false;
    // The largest body in bytes, kept small so that 17 bytes are already too many.
    std::size_t limit = 16;
};

// Holds copies, so it outlives the reader and the body it was made from.
struct Result {
    State state;
    int status;
    std::string body = {};
};

// An empty wire still makes one read call here, with no bytes in it. finish comes after the last
// byte and before the body is taken, since it can complete a body that has no stated length.
Result readWhole(const Case& test)
{
    HTTPResponseReader reader(test.limit, test.bodyless);
    reader.read(viewOf(test.wire));
    if (test.closed) {
        reader.finish();
    }
    const Bytes body = reader.takeBody();
    return { reader.state(), reader.status(), std::string(textOf(body)) };
}

// Each read gets a view of a single byte, so every line end, chunk size and header name is split
// across calls. An empty wire makes no read call at all.
Result readByteByByte(const Case& test)
{
    HTTPResponseReader reader(test.limit, test.bodyless);
    for (std::size_t index = 0; index < test.wire.size(); ++index) {
        reader.read(viewOf(std::string_view(test.wire).substr(index, 1)));
    }
    if (test.closed) {
        reader.finish();
    }
    const Bytes body = reader.takeBody();
    return { reader.state(), reader.status(), std::string(textOf(body)) };
}

// Only the status line: a case adds its own headers and the empty line that ends the head.
// Followed directly by an empty line it is a response without any headers.
const std::string ok = "HTTP/1.1 200 OK\r\n";

TEST(HTTPResponseReader, EachFramingEndsTheBodyWhereItSays)
{
    // The trailing arguments are closed, bodyless and limit, in that order; a case that leaves
    // them out has an open connection and 16 bytes of room. The chunked case reads 5 bytes, then
    // 6, for the 11 of "hello world", and passes over the extension and the trailer. The 204, 304
    // and HEAD cases complete at the end of the head with the connection still open, even where a
    // length of 9 is stated.
    const Case cases[] = {
        { "length", ok + "Content-Length: 5\r\n\r\nhello", State::complete, 200, "hello" },
        { "bytes after the length are not read", ok + "Content-Length: 2\r\n\r\nhello",
            State::complete, 200, "he" },
        { "length not yet all there", ok + "Content-Length: 5\r\n\r\nhel", State::reading, 200,
            "hel" },
        { "the same length twice", ok + "Content-Length: 1\r\ncontent-length: 1\r\n\r\nx",
            State::complete, 200, "x" },
        { "chunked with extensions and trailers",
            ok
                + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n"
                  "Trailer-Field: 1\r\n\r\n",
            State::complete, 200, "hello world" },
        { "chunked wins over a length",
            ok + "Content-Length: 1\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
            State::complete, 200, "ab" },
        { "until the connection ends", ok + "\r\nall of it", State::complete, 200, "all of it",
            true },
        { "bare line feeds", "HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", State::complete,
            404, "no" },
        { "no reason phrase", "HTTP/1.1 409\r\nContent-Length: 0\r\n\r\n", State::complete, 409 },
        { "interim responses are passed over",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n" + ok
                + "Content-Length: 2\r\n\r\nok",
            State::complete, 200, "ok" },
        { "204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n",
            State::complete, 204 },
        { "304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", State::complete, 304 },
        { "HEAD has no body", ok + "Content-Length: 9\r\n\r\n", State::complete, 200, "", false,
            true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& result : { readWhole(test), readByteByByte(test) }) {
            EXPECT_EQ(result.state, test.state);
            EXPECT_EQ(result.status, test.status);
            EXPECT_EQ(result.body, test.body);
        }
    }
}

TEST(HTTPResponseReader, AResponseCutShortIsNeverComplete)
{
    // All of these close the connection, and the state must still be reading afterwards, so
    // reading after finish means a truncated response. The status stays 0 until the head has
    // ended: a complete status line with one header gives 0, and the same head with its empty line
    // gives 200.
    const Case cases[] = {
        { "nothing", "", State::reading, 0, "", true },
        { "half a status line", "HTTP/1.1 2", State::reading, 0, "", true },
        { "a head without its end", ok + "Content-Length: 5\r\n", State::reading, 0, "", true },
        { "a length not reached", ok + "Content-Length: 5\r\n\r\nhel", State::reading, 200, "hel",
            true },
        { "chunks without the last one", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
            State::reading, 200, "ab", true },
        { "the last chunk without its trailer end", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n",
            State::reading, 200, "", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& result : { readWhole(test), readByteByByte(test) }) {
            EXPECT_EQ(result.state, test.state);
            EXPECT_EQ(result.status, test.status);
        }
    }
}

TEST(HTTPResponseReader, ABodyOverItsLimitIsDroppedButItsStatusKept)
{
    // The chunked body passes the limit at the second size line, 9 + 8 = 17, before any byte of
    // that chunk arrives, and the 9 bytes already read must be dropped too. The 17-digit chunk
    // size is 2^64; cut down to 64 bits it would be 0 and pass for the last chunk.
    const Case cases[] = {
        { "a length over the limit", ok + "Content-Length: 17\r\n\r\n", State::oversized, 200 },
        { "a huge length", ok + "Content-Length: 18446744073709551615\r\n\r\n", State::oversized,
            200 },
        { "chunks adding up to more",
            ok + "Transfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n8\r\n", State::oversized,
            200 },
        { "a chunk size past 64 bits",
            ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", State::oversized, 200 },
        { "a body until the end that goes on", ok + "\r\n" + std::string(17, 'x'), State::oversized,
            200 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& result : { readWhole(test), readByteByByte(test) }) {
            EXPECT_EQ(result.state, test.state);
            EXPECT_EQ(result.status, test.status);
            EXPECT_EQ(result.body, "");
        }
    }
    // The limit is inclusive: 16 bytes pass where 17 did not.
    const Case exact { "exactly the limit",
        ok + "Content-Length: 16\r\n\r\n" + std::string(16, 'x'), State::complete, 200,
        std::string(16, 'x') };
    EXPECT_EQ(readWhole(exact).body, exact.body);
}

TEST(HTTPResponseReader, FramingThatCannotBeTrustedIsRefused)
{
    // Equal repeated lengths are accepted in the first test, so only the disagreement is refused
    // here. In the chunk that is too long, "c" stands where the line end must be, and the "ab"
    // before it must not be handed out. The NUL case gives its length, 10, because a string built
    // from the bare literal would stop at the NUL.
    const Case cases[] = {
        { "not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", State::malformed },
        { "HTTP/2 text", "HTTP/2 200\r\n\r\n", State::malformed },
        { "two-digit status", "HTTP/1.1 20 OK\r\n\r\n", State::malformed },
        { "status out of range", "HTTP/1.1 600 Odd\r\n\r\n", State::malformed },
        { "a switch of protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", State::malformed },
        { "a folded header", ok + "X-A: 1\r\n continued\r\n\r\n", State::malformed },
        { "a header without a name", ok + ": value\r\n\r\n", State::malformed },
        { "a header name with a space", ok + "Content Length: 1\r\n\r\n", State::malformed },
        { "lengths that disagree", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n",
            State::malformed },
        { "a length that is not a number", ok + "Content-Length: +5\r\n\r\n", State::malformed },
        { "a coding never asked for", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n",
            State::malformed },
        { "chunked twice", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
            State::malformed },
        { "a chunk longer than its size",
            ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", State::malformed },
        { "a chunk size that is not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
            State::malformed },
        { "a carriage return inside a line", ok + "X-A: 1\r2\r\n\r\n", State::malformed },
        { "a NUL inside a line", ok + std::string("X-A: \0\r\n\r\n", 10), State::malformed },
        { "a head over its bound",
            ok + "X-A: " + std::string(HTTPResponseReader::maxHeadSize, 'a') + "\r\n\r\n",
            State::malformed },
        { "many headers over the bound together",
            [] {
                std::string wire = ok;
                // Each pass adds a header line of 1007 bytes, 5 for the name, 1000 for the value
                // and 2 for the line end, until the sum is past the bound.
                while (wire.size() <= HTTPResponseReader::maxHeadSize) {
                    wire += "X-A: " + std::string(1000, 'a') + "\r\n";
                }
                return wire + "\r\n";
            }(),
            State::malformed },
        { "a chunk-size line over its bound",
            ok + "Transfer-Encoding: chunked\r\n\r\n1;"
                + std::string(HTTPResponseReader::maxChunkLineSize, 'x') + "\r\n",
            State::malformed },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& result : { readWhole(test), readByteByByte(test) }) {
            // The status is not compared, since some wires fail in the status line and others
            // after a good one.
            EXPECT_EQ(result.state, test.state);
            EXPECT_EQ(result.body, "");
        }
    }
}

} // namespace
} // namespace tallykeep
