// HTTPResponseReader: a state machine over lines and counted runs of bytes. Every line is bounded
// before it is kept, and the body is checked against its limit before it grows, so a server can
// make the reader hold no more than the heads' bound and the caller's limit.
#include "hosted/HTTPResponseReader.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "hosted/HTTPSyntax.h"

namespace tallykeep {
namespace {

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

// Cuts spaces and tabs from both ends; the result is a view into the caller's text, not a copy.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks ends here, because substr would throw if it were given npos
    // as its start.
    if (first == text.npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Both members are views into the line they were parsed from, so a Field must not outlive the next
// change to m_line.
struct Field {
    std::string_view name;
    std::string_view value;
};

// "name: value", the name a token: a line that begins with white space (an obsolete folded
// continuation) has no name and is refused with the rest.
std::optional<Field> fieldOf(std::string_view line)
{
    // The first colon splits the line, so a value may hold colons of its own. The name is not
    // trimmed: "Content-Length : 5" is refused because a space is no token character.
    const auto colon = line.find(':');
    if (colon == 0 || colon == line.npos) {
        return std::nullopt;
    }
    const auto name = line.substr(0, colon);
    if (!HTTPSyntax::isToken(name)) {
        return std::nullopt;
    }
    return Field { name, trimmed(line.substr(colon + 1)) };
}

// Takes digits only: a sign, an inner space or a list such as "5, 5" gives nothing, as does a
// number beyond 64 bits.
std::optional<std::uint64_t> decimalOf(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char character : text) {
        if (!isDigit(character)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(character - '0');
        // Tests before multiplying, so value never wraps. With value at 1844674407370955161, a
        // next digit of 5 gives exactly the 64-bit maximum and passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

int hexValue(char character)
{
    if (isDigit(character)) {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

HTTPResponseReader::HTTPResponseReader(std::size_t maxBodySize, bool bodyless)
    : m_maxBodySize(maxBodySize)
    , m_bodyless(bodyless)
{
}

// Each turn of the loop consumes input or leaves the reading state, so bytes may arrive split at
// any point. m_phase, m_line and m_remaining carry a half-read response over to the next call, and
// bytes left after the final state are dropped.
HTTPResponseReader::State HTTPResponseReader::read(ByteView bytes)
{
    std::string_view input = textOf(bytes);
    while (!input.empty() && m_state == State::reading) {
        switch (m_phase) {
        case Phase::statusLine:
        case Phase::headerLine:
        case Phase::trailerLine:
            // All heads and trailers draw on one allowance, so an endless run of interim responses
            // runs into the bound too.
            if (takeLine(input, maxHeadSize - m_headBytes)) {
                // m_lineBytes includes the line break that takeLine strips from m_line, so blank
                // lines use up the allowance as well.
                m_headBytes += m_lineBytes;
                if (m_phase == Phase::statusLine) {
                    statusLine();
                } else if (m_phase == Phase::headerLine) {
                    headerLine();
                } else {
                    trailerLine();
                }
                // Cleared only after the handler has returned, since handlers work on views into
                // m_line, and before the next line, since takeLine appends.
                m_line.clear();
            }
            break;
        case Phase::chunkSize:
            if (takeLine(input, maxChunkLineSize)) {
                chunkSizeLine();
                m_line.clear();
            }
            break;
        case Phase::chunkEnd:
            // Only the line break may follow a chunk's data.
            if (takeLine(input, 2)) {
                if (m_line.empty()) {
                    m_phase = Phase::chunkSize;
                } else {
                    fail(State::malformed);
                }
                m_line.clear();
            }
            break;
        case Phase::lengthBody:
        case Phase::chunkData: {
            // The minimum is taken in 64 bits, as m_remaining may not fit a size_t; the result is
            // at most input.size(), so the cast loses nothing.
            const auto taking
                = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), m_remaining));
            appendBody(input.substr(0, taking));
            input.remove_prefix(taking);
            m_remaining -= taking;
            // The state is tested again so that a failure in appendBody is not overwritten with
            // success.
            if (m_remaining == 0 && m_state == State::reading) {
                if (m_phase == Phase::lengthBody) {
                    m_phase = Phase::done;
                    m_state = State::complete;
                } else {
                    m_phase = Phase::chunkEnd;
                }
            }
            break;
        }
        case Phase::bodyUntilClose:
            // No count ends this body: it grows until finish() is called or the limit is passed.
            appendBody(input);
            input = {};
            break;
        case Phase::done:
            input = {};
            break;
        }
    }
    return m_state;
}

HTTPResponseReader::State HTTPResponseReader::finish()
{
    if (m_state == State::reading && m_phase == Phase::bodyUntilClose) {
        m_phase = Phase::done;
        m_state = State::complete;
    }
    return m_state;
}

// Moves input into m_line up to and including the next "\n", and returns true only once a whole,
// acceptable line is there. False means either that more bytes are needed, with the part so far
// kept in m_line, or that the reader has failed; the loop in read() tells them apart by m_state.
bool HTTPResponseReader::takeLine(std::string_view& input, std::size_t limit)
{
    const auto end = input.find('\n');
    const std::size_t taking = end == std::string_view::npos ? input.size() : end + 1;
    // Measures the room left after what earlier calls stored, before anything is appended. With a
    // limit of 2 and "\r" already held, one more byte fits. The inner min keeps the subtraction
    // from wrapping.
    if (taking > limit - std::min(limit, m_line.size())) {
        fail(State::malformed);
        return false;
    }
    m_line.append(input.data(), taking);
    input.remove_prefix(taking);
    if (end == std::string_view::npos) {
        return false;
    }
    m_lineBytes = m_line.size();
    m_line.pop_back();
    // One "\r" is dropped and a bare "\n" is accepted as a line break; any other "\r" is caught by
    // the check below.
    if (!m_line.empty() && m_line.back() == '\r') {
        m_line.pop_back();
    }
    // The explicit length of 2 is needed because a view built from the literal alone would stop at
    // the NUL and search for "\r" only.
    if (m_line.find_first_of(std::string_view("\r\0", 2)) != SecureString::npos) {
        fail(State::malformed);
        return false;
    }
    return true;
}

void HTTPResponseReader::statusLine()
{
    // "HTTP/1.1 200 OK": the version, one space, three digits, and a space before any reason.
    const std::string_view line = m_line;
    // The size test comes first, as it makes the fixed indexes up to 11 valid. "HTTP/1.1 200" is
    // exactly 12 characters and passes without a reason.
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || !isDigit(line[7]) || line[8] != ' '
        || !isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11])
        || (line.size() > 12 && line[12] != ' ')) {
        fail(State::malformed);
        return;
    }
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Nothing here asks to switch protocols.
    if (status < 100 || status > 599 || status == 101) {
        fail(State::malformed);
        return;
    }
    // Kept apart from m_status, which endOfHead sets for a final response only, so status() stays
    // 0 during interim ones.
    m_headStatus = status;
    m_contentLength.reset();
    m_chunked = false;
    m_phase = Phase::headerLine;
}

void HTTPResponseReader::headerLine()
{
    if (m_line.empty()) {
        endOfHead();
        return;
    }
    const auto field = fieldOf(m_line);
    if (!field) {
        fail(State::malformed);
        return;
    }
    // Fields of an interim head must be well formed, but they have no say in how the final body is
    // framed.
    if (m_headStatus < 200) {
        return;
    }
    if (HTTPSyntax::equalIgnoringCase(field->name, "content-length")) {
        const auto length = decimalOf(field->value);
        // A repeated Content-Length is accepted only when it gives the same number.
        if (!length || (m_contentLength && *m_contentLength != *length)) {
            fail(State::malformed);
            return;
        }
        m_contentLength = length;
    } else if (HTTPSyntax::equalIgnoringCase(field->name, "transfer-encoding")) {
        // Nothing else was asked for, so chunked, once, is the only coding read.
        std::string_view codings = field->value;
        while (!codings.empty()) {
            const auto comma = codings.find(',');
            const auto coding = trimmed(codings.substr(0, comma));
            codings = comma == codings.npos ? std::string_view() : codings.substr(comma + 1);
            if (coding.empty()) {
                continue;
            }
            // m_chunked lasts for the whole head, so a second "chunked" is refused whether it
            // stands in the same field or in a later one.
            if (m_chunked || !HTTPSyntax::equalIgnoringCase(coding, "chunked")) {
                fail(State::malformed);
                return;
            }
            m_chunked = true;
        }
    }
}

void HTTPResponseReader::endOfHead()
{
    if (m_headStatus < 200) {
        // An interim response: the final one follows.
        m_phase = Phase::statusLine;
        return;
    }
    m_status = m_headStatus;
    // Tested before any framing field, so a HEAD response announcing a length over the limit
    // completes instead of being oversized.
    if (m_bodyless || m_status == 204 || m_status == 304) {
        m_phase = Phase::done;
        m_state = State::complete;
    } else if (m_chunked) {
        // A chunked body's own framing wins over any Content-Length.
        m_phase = Phase::chunkSize;
    } else if (m_contentLength) {
        // Checking here refuses the response before any body byte is read, and it bounds the
        // reserve and makes its cast lossless.
        if (*m_contentLength > m_maxBodySize) {
            fail(State::oversized);
        } else if (*m_contentLength == 0) {
            // Completed at once, because the body phase is left only after input arrives and none
            // may follow an empty body.
            m_phase = Phase::done;
            m_state = State::complete;
        } else {
            m_remaining = *m_contentLength;
            m_body.reserve(static_cast<std::size_t>(*m_contentLength));
            m_phase = Phase::lengthBody;
        }
    } else {
        m_phase = Phase::bodyUntilClose;
    }
}

// Reads the hexadecimal size before any ";" and ignores the extensions: "1A;x=y" gives 26.
void HTTPResponseReader::chunkSizeLine()
{
    const std::string_view line = m_line;
    const auto size = trimmed(line.substr(0, line.find(';')));
    if (size.empty()) {
        fail(State::malformed);
        return;
    }
    std::uint64_t value = 0;
    bool huge = false;
    for (const char character : size) {
        const int digit = hexValue(character);
        if (digit < 0) {
            fail(State::malformed);
            return;
        }
        // Notes when the shift would push out set bits. "1" followed by sixteen zeros wraps value
        // to 0, and without huge it would pass for the last chunk.
        huge = huge || value > (std::numeric_limits<std::uint64_t>::max() >> 4);
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    if (value == 0 && !huge) {
        m_phase = Phase::trailerLine;
    } else if (huge || value > m_maxBodySize - m_body.size()) {
        fail(State::oversized);
    } else {
        m_remaining = value;
        m_phase = Phase::chunkData;
    }
}

// Trailer fields are checked for form and then discarded; the empty line after them completes the
// response.
void HTTPResponseReader::trailerLine()
{
    if (m_line.empty()) {
        m_phase = Phase::done;
        m_state = State::complete;
    } else if (!fieldOf(m_line)) {
        fail(State::malformed);
    }
}

void HTTPResponseReader::appendBody(std::string_view bytes)
{
    // All or nothing: a run that would cross the limit is not stored in part. Comparing with the
    // remaining room avoids a sum that could overflow.
    if (bytes.size() > m_maxBodySize - m_body.size()) {
        fail(State::oversized);
        return;
    }
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
}

// Leaving State::reading stops the loop in read() and makes later calls return the same state.
// Callers within the class must return or recheck m_state after it.
void HTTPResponseReader::fail(State state)
{
    m_state = state;
    m_phase = Phase::done;
    m_body.clear();
}

} // namespace tallykeep
