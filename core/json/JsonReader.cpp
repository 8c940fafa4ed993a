// The reader checks a whole text once with a small recursive scanner that notes where every
// value starts and ends; reading members and elements afterwards follows those notes.
#include "json/JsonReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "json/Json.h"

namespace tallykeep::JsonReader {
namespace {

[[noreturn]] void fail()
{
    throw JsonDecodeError();
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes that stand for themselves inside a string: all but '"', '\\' and control characters.
constexpr auto plainStringBytes = [] {
    std::array<bool, 256> plain {};
    for (std::size_t byte = 0x20; byte < plain.size(); ++byte) {
        plain[byte] = byte != '"' && byte != '\\';
    }
    return plain;
}();

// Nearly all of a record's text is long runs of plain string bytes (Base64 above all), so runs
// are skipped sixteen bytes at a time where the processor compares that many at once (SSE2, on
// every x86-64), else eight at a time: (x - 0x01..01) & ~x & 0x80..80 is non-zero exactly when a
// byte of x is zero, and with 0x20 in place of 0x01 when a byte is below 0x20. Bytes above 0x7F
// are noted on the way: only a string with one needs checking as UTF-8.
std::size_t plainRunEnd(std::string_view text, std::size_t position, bool& nonASCII)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    int seenHigh = 0;
    while (position + 16 <= text.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + position));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
            _mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl));
        const int found = _mm_movemask_epi8(special);
        const int high = _mm_movemask_epi8(chunk);
        if (found != 0) {
            const int plainBytes = std::countr_zero(static_cast<unsigned>(found));
            seenHigh |= high & ((1 << plainBytes) - 1);
            nonASCII = nonASCII || seenHigh != 0;
            return position + static_cast<std::size_t>(plainBytes);
        }
        seenHigh |= high;
        position += 16;
    }
    nonASCII = nonASCII || seenHigh != 0;
#else
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t seen = 0;
    while (position + sizeof(std::uint64_t) <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + position, sizeof word);
        const std::uint64_t quotes = word ^ (ones * '"');
        const std::uint64_t backslashes = word ^ (ones * '\\');
        const std::uint64_t found = ((quotes - ones) & ~quotes)
            | ((backslashes - ones) & ~backslashes) | ((word - ones * 0x20) & ~word);
        if ((found & highBits) != 0) {
            break;
        }
        seen |= word;
        position += sizeof word;
    }
    nonASCII = nonASCII || (seen & highBits) != 0;
#endif
    while (position < text.size() && plainStringBytes[bytes[position]]) {
        nonASCII = nonASCII || bytes[position] >= 0x80;
        ++position;
    }
    return position;
}

void appendUTF8(std::string& out, std::uint32_t scalar)
{
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

std::uint32_t unitAt(std::string_view text, std::size_t index)
{
    std::uint32_t unit = 0;
    for (std::size_t digit = 0; digit < 4; ++digit) {
        unit = unit * 16 + static_cast<std::uint32_t>(hexValue(text[index + digit]));
    }
    return unit;
}

// The content of a checked string, escapes removed. The runs between escapes are copied whole:
// a long Base64 text has a "\/" every few dozen characters.
std::string unescaped(std::string_view quoted)
{
    const std::string_view content = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(content.size());
    std::size_t index = 0;
    for (std::size_t backslash = content.find('\\'); backslash != std::string_view::npos;
         backslash = content.find('\\', index)) {
        out.append(content.data() + index, backslash - index);
        const char kind = content[backslash + 1];
        index = backslash + 2;
        switch (kind) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t scalar = unitAt(content, index);
            index += 4;
            if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                // A checked high surrogate is followed by "\u" and a low one.
                const std::uint32_t low = unitAt(content, index + 2);
                index += 6;
                scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUTF8(out, scalar);
            break;
        }
        default:
            out += kind;
            break;
        }
    }
    out.append(content.data() + index, content.size() - index);
    return out;
}

// The digits of an integer written without fraction or exponent; no result otherwise.
std::optional<std::string_view> integerDigits(std::string_view text, bool& negative)
{
    negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    return digits;
}

// Integers up to this many characters, sign included, are in range of a double however read.
constexpr std::size_t maxShortInteger = 20;

// A valid JSON number too large for a double; one too small only rounds to zero, which the tree
// reader takes.
bool overflowsDouble(std::string_view number)
{
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    static_cast<void>(end);
    if (error != std::errc::result_out_of_range) {
        return false;
    }
    // Out of range either way: the decimal exponent of the leading digit, at least 308 or at most
    // -324, tells which way.
    const std::size_t exponentAt = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponentAt);
    const std::size_t firstDigit = mantissa.find_first_of("123456789");
    if (firstDigit == std::string_view::npos) {
        return false;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const long scale = firstDigit < point ? static_cast<long>(point - firstDigit) - 1
                                          : -static_cast<long>(firstDigit - point);
    long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = number.substr(exponentAt + 1);
        const bool negative = digits.starts_with('-');
        if (digits.starts_with('+') || negative) {
            digits.remove_prefix(1);
        }
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
        // A text is at most Json::defaultMaxSize long, so the scale is far smaller than an
        // exponent of ten digits, which then decides alone.
        constexpr std::size_t maxExponentDigits = 9;
        if (digits.size() > maxExponentDigits) {
            exponent = 1'000'000'000;
        } else {
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        }
        exponent = negative ? -exponent : exponent;
    }
    return scale + exponent > 0;
}

} // namespace

// Walks a text by position, noting every value in the document's nodes; every function leaves
// the position after what it read.
class Scanner {
public:
    Scanner(std::string_view text, std::vector<Document::Node>& nodes)
        : m_text(text)
        , m_nodes(nodes)
    {
    }

    bool atEnd() const noexcept { return m_position == m_text.size(); }

    void skipWhiteSpace()
    {
        while (m_position < m_text.size() && isWhiteSpace(m_text[m_position])) {
            ++m_position;
        }
    }

    // One value, checked, with its nesting below the limit; returns its node.
    std::size_t value(int depth)
    {
        const std::size_t node = m_nodes.size();
        m_nodes.push_back({ m_position, 0, Value::none, false });
        switch (peek()) {
        case '{':
            container(depth, '}', true);
            break;
        case '[':
            container(depth, ']', false);
            break;
        case '"':
            m_nodes[node].escaped = string();
            break;
        case 't':
            literal("true");
            break;
        case 'f':
            literal("false");
            break;
        case 'n':
            literal("null");
            break;
        default:
            number();
            break;
        }
        m_nodes[node].end = m_position;
        return node;
    }

private:
    char peek() const
    {
        if (m_position == m_text.size()) {
            fail();
        }
        return m_text[m_position];
    }

    void expect(char c)
    {
        if (peek() != c) {
            fail();
        }
        ++m_position;
    }

    void container(int depth, char close, bool isObject)
    {
        if (depth >= Json::maxDepth) {
            fail();
        }
        ++m_position;
        skipWhiteSpace();
        if (peek() == close) {
            ++m_position;
            return;
        }
        std::size_t previous = Value::none;
        const auto link = [&](std::size_t node) {
            if (previous != Value::none) {
                m_nodes[previous].next = node;
            }
            previous = node;
        };
        while (true) {
            if (isObject) {
                if (peek() != '"') {
                    fail();
                }
                link(value(depth + 1));
                skipWhiteSpace();
                expect(':');
                skipWhiteSpace();
            }
            link(value(depth + 1));
            skipWhiteSpace();
            if (peek() == close) {
                ++m_position;
                return;
            }
            expect(',');
            skipWhiteSpace();
        }
    }

    // Returns whether the string has an escape.
    bool string()
    {
        expect('"');
        const std::size_t start = m_position;
        bool nonASCII = false;
        bool escaped = false;
        while (true) {
            m_position = plainRunEnd(m_text, m_position, nonASCII);
            const char c = peek();
            if (c == '"') {
                break;
            }
            if (c != '\\') {
                fail();
            }
            escaped = true;
            escape();
        }
        // Escapes are ASCII, so checking the raw bytes checks what they stand beside.
        if (nonASCII && !UnicodeText::isValidUTF8(m_text.substr(start, m_position - start))) {
            fail();
        }
        ++m_position;
        return escaped;
    }

    // After a backslash: one escape; a high surrogate must be followed by a low one.
    void escape()
    {
        ++m_position;
        const char c = peek();
        ++m_position;
        if (c != 'u') {
            if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
                fail();
            }
            return;
        }
        const int unit = hexUnit();
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            expect('\\');
            expect('u');
            const int low = hexUnit();
            if (low < 0xDC00 || low > 0xDFFF) {
                fail();
            }
        }
    }

    int hexUnit()
    {
        int unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const int value = hexValue(peek());
            if (value < 0) {
                fail();
            }
            unit = unit * 16 + value;
            ++m_position;
        }
        return unit;
    }

    void literal(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word) {
            fail();
        }
        m_position += word.size();
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    void number()
    {
        const std::size_t start = m_position;
        if (peek() == '-') {
            ++m_position;
        }
        if (peek() == '0') {
            ++m_position;
        } else {
            digits();
        }
        if (m_position < m_text.size() && m_text[m_position] == '.') {
            ++m_position;
            digits();
        }
        if (m_position < m_text.size()
            && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
            ++m_position;
            if (peek() == '+' || peek() == '-') {
                ++m_position;
            }
            digits();
        }
        // Json::parse reads every number that is no 64-bit integer as a double and refuses one
        // beyond a double's range. A short integer is always in range; anything else is checked.
        const std::string_view number = m_text.substr(start, m_position - start);
        if (number.size() > maxShortInteger
            || number.find_first_of(".eE") != std::string_view::npos) {
            if (overflowsDouble(number)) {
                fail();
            }
        }
    }

    void digits()
    {
        if (!isDigit(peek())) {
            fail();
        }
        while (m_position < m_text.size() && isDigit(m_text[m_position])) {
            ++m_position;
        }
    }

    std::string_view m_text;
    std::vector<Document::Node>& m_nodes;
    std::size_t m_position = 0;
};

bool Value::isNull() const noexcept
{
    return raw() == "null";
}

std::string_view Value::raw() const
{
    const auto& node = m_document->m_nodes[m_index];
    return m_document->m_text.substr(node.start, node.end - node.start);
}

std::string_view Value::keyText(std::string& storage) const
{
    const std::string_view quoted = raw();
    if (!isEscaped()) {
        return quoted.substr(1, quoted.size() - 2);
    }
    storage = unescaped(quoted);
    return storage;
}

bool Value::isEscaped() const
{
    return m_document->m_nodes[m_index].escaped;
}

void Value::requireKind(char open) const
{
    if (raw().front() != open) {
        fail();
    }
}

std::size_t Value::firstChild() const
{
    // The node after a container starts inside it unless the container is empty.
    const std::size_t child = m_index + 1;
    const auto& nodes = m_document->m_nodes;
    return child < nodes.size() && nodes[child].start < nodes[m_index].end ? child : none;
}

std::size_t Value::nextOf(std::size_t index) const
{
    return m_document->m_nodes[index].next;
}

std::string Value::text() const
{
    requireKind('"');
    const std::string_view quoted = raw();
    if (!isEscaped()) {
        return std::string(quoted.substr(1, quoted.size() - 2));
    }
    return unescaped(quoted);
}

std::uint64_t Value::uint64() const
{
    bool negative = false;
    const auto digits = integerDigits(raw(), negative);
    if (!digits) {
        fail();
    }
    std::uint64_t number = 0;
    const auto result = std::from_chars(digits->data(), digits->data() + digits->size(), number);
    // "-0" is the integer 0, which the tree reader takes too.
    if (result.ec != std::errc() || (negative && number != 0)) {
        fail();
    }
    return number;
}

std::int64_t Value::int64() const
{
    bool negative = false;
    const auto digits = integerDigits(raw(), negative);
    if (!digits) {
        fail();
    }
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude);
    constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (result.ec != std::errc() || magnitude > highest + (negative ? 1 : 0)) {
        fail();
    }
    if (!negative) {
        return static_cast<std::int64_t>(magnitude);
    }
    return magnitude == highest + 1 ? std::numeric_limits<std::int64_t>::min()
                                    : -static_cast<std::int64_t>(magnitude);
}

Bytes Value::bytes() const
{
    requireKind('"');
    const std::string_view text = raw();
    const std::string_view content = text.substr(1, text.size() - 2);
    if (!isEscaped()) {
        auto decoded = Base64::decode(content);
        if (!decoded) {
            fail();
        }
        return std::move(*decoded);
    }
    // Base64 holds no escape but "\/", and nearly always that one: the byte fields of records
    // are short, so they are unescaped on the stack, the runs between escapes copied whole.
    std::array<char, 512> buffer;
    if (content.size() <= buffer.size()) {
        std::size_t length = 0;
        std::size_t index = 0;
        bool onlySlashes = true;
        for (std::size_t backslash = content.find('\\'); backslash != std::string_view::npos;
             backslash = content.find('\\', index)) {
            if (content[backslash + 1] != '/') {
                onlySlashes = false;
                break;
            }
            std::memcpy(buffer.data() + length, content.data() + index, backslash - index);
            length += backslash - index;
            buffer[length++] = '/';
            index = backslash + 2;
        }
        if (onlySlashes) {
            std::memcpy(buffer.data() + length, content.data() + index, content.size() - index);
            length += content.size() - index;
            auto decoded = Base64::decode(std::string_view(buffer.data(), length));
            if (!decoded) {
                fail();
            }
            return std::move(*decoded);
        }
    }
    auto decoded = Base64::decode(unescaped(text));
    if (!decoded) {
        fail();
    }
    return std::move(*decoded);
}

Document::Document(std::string_view text)
{
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.size() > Json::defaultMaxSize) {
        fail();
    }
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    m_text = text;
    // About one value per 24 bytes of a record's text; saves most of the regrowth. Bounded, as a
    // long text is mostly one long string (a snapshot's Base64), not many values; the bound still
    // holds a full share manifest's values (about 850), which would otherwise grow three times.
    constexpr std::size_t mostNodesReserved = 1024;
    m_nodes.reserve(std::min(text.size() / 24 + 4, mostNodesReserved));
    Scanner scanner(text, m_nodes);
    scanner.skipWhiteSpace();
    scanner.value(0);
    scanner.skipWhiteSpace();
    if (!scanner.atEnd()) {
        fail();
    }
}

} // namespace tallykeep::JsonReader
