// VaultSnapshotJson: the snapshot body, written and read directly. A snapshot is nearly all one
// long Base64 text, which the general JSON codec lexes a character at a time; this reader scans
// it in runs instead. It accepts exactly what the codec and its typed readers accept (strict
// RFC 8259 JSON, valid UTF-8, the codec's depth and size limits, the last of repeated keys), which
// the fuzz target checks against the codec itself.
#include "hosted/VaultSnapshotJson.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "json/Json.h"

namespace tallykeep::VaultSnapshotJson {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    Body body()
    {
        if (m_text.starts_with(byteOrderMark)) {
            m_position = byteOrderMark.size();
        }
        skipSpace();
        expect('{');
        skipSpace();
        std::string key;
        if (!take('}')) {
            do {
                skipSpace();
                key.clear();
                readString(&key);
                skipSpace();
                expect(':');
                skipSpace();
                if (key == "revision") {
                    m_revision = readRevision();
                } else if (key == "ciphertext") {
                    m_ciphertext = readCiphertext();
                } else {
                    skipValue(2);
                }
                skipSpace();
            } while (take(','));
            expect('}');
        }
        skipSpace();
        if (m_position != m_text.size() || !m_revision || !*m_revision || !m_ciphertext
            || !*m_ciphertext) {
            fail();
        }
        auto ciphertext = Base64::decode(**m_ciphertext);
        if (!ciphertext) {
            fail();
        }
        return Body { **m_revision, std::move(*ciphertext) };
    }

private:
    [[noreturn]] static void fail() { throw JsonDecodeError(); }

    bool atEnd() const { return m_position >= m_text.size(); }
    char current() const { return atEnd() ? '\0' : m_text[m_position]; }

    void skipSpace()
    {
        while (!atEnd()) {
            const char character = m_text[m_position];
            if (character != ' ' && character != '\t' && character != '\n' && character != '\r') {
                return;
            }
            ++m_position;
        }
    }

    bool take(char character)
    {
        if (atEnd() || m_text[m_position] != character) {
            return false;
        }
        ++m_position;
        return true;
    }

    void expect(char character)
    {
        if (!take(character)) {
            fail();
        }
    }

    void expectWord(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word) {
            fail();
        }
        m_position += word.size();
    }

    unsigned hexDigit()
    {
        const char character = current();
        ++m_position;
        if (character >= '0' && character <= '9') {
            return static_cast<unsigned>(character - '0');
        }
        if (character >= 'a' && character <= 'f') {
            return static_cast<unsigned>(character - 'a' + 10);
        }
        if (character >= 'A' && character <= 'F') {
            return static_cast<unsigned>(character - 'A' + 10);
        }
        fail();
    }

    unsigned codeUnit()
    {
        unsigned value = 0;
        for (int digit = 0; digit < 4; ++digit) {
            value = value * 16 + hexDigit();
        }
        return value;
    }

    static void appendUTF8(std::string& out, unsigned scalar)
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

    // A "\u" escape, the "\u" already read; a high surrogate needs its low one at once.
    unsigned unicodeEscape()
    {
        const unsigned first = codeUnit();
        if (first >= 0xDC00 && first <= 0xDFFF) {
            fail();
        }
        if (first < 0xD800 || first > 0xDBFF) {
            return first;
        }
        expectWord("\\u");
        const unsigned second = codeUnit();
        if (second < 0xDC00 || second > 0xDFFF) {
            fail();
        }
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    // A string at the current quote; its text is appended to out when out is given. Runs
    // between escapes are checked as UTF-8 and copied whole.
    void readString(std::string* out)
    {
        expect('"');
        for (;;) {
            const std::size_t start = m_position;
            while (!atEnd()) {
                const auto character = static_cast<unsigned char>(m_text[m_position]);
                if (character == '"' || character == '\\' || character < 0x20) {
                    break;
                }
                ++m_position;
            }
            if (atEnd()) {
                fail();
            }
            const std::string_view run = m_text.substr(start, m_position - start);
            if (!UnicodeText::isValidUTF8(run)) {
                fail();
            }
            if (out != nullptr) {
                out->append(run);
            }
            const char stop = m_text[m_position++];
            if (stop == '"') {
                return;
            }
            if (stop != '\\') {
                fail();
            }
            const char escaped = current();
            ++m_position;
            char plain = '\0';
            switch (escaped) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                const unsigned scalar = unicodeEscape();
                if (out != nullptr) {
                    appendUTF8(*out, scalar);
                }
                continue;
            }
            default:
                fail();
            }
            if (out != nullptr) {
                *out += plain;
            }
        }
    }

    // A number; its value when it is an integer the codec reads as unsigned 64-bit.
    std::optional<std::uint64_t> readNumber()
    {
        const std::size_t start = m_position;
        const bool negative = take('-');
        const std::size_t digits = m_position;
        if (take('0')) {
        } else if (current() >= '1' && current() <= '9') {
            while (current() >= '0' && current() <= '9') {
                ++m_position;
            }
        } else {
            fail();
        }
        const std::size_t integerEnd = m_position;
        bool integer = true;
        if (take('.')) {
            integer = false;
            skipDigits();
        }
        if (take('e') || take('E')) {
            integer = false;
            if (!take('+')) {
                take('-');
            }
            skipDigits();
        }
        if (integer) {
            std::uint64_t value = 0;
            const auto [end, error]
                = std::from_chars(m_text.data() + digits, m_text.data() + integerEnd, value);
            if (error == std::errc() && end == m_text.data() + integerEnd) {
                // Below zero the codec reads a signed number, which no revision is.
                return negative && value != 0 ? std::nullopt : std::optional(value);
            }
        }
        // The codec reads any other number as floating point and refuses one that overflows.
        if (overflows(m_text.substr(start, m_position - start))) {
            fail();
        }
        return std::nullopt;
    }

    // A valid JSON number too large for a double (one too small only rounds to zero).
    static bool overflows(std::string_view number)
    {
        double value = 0;
        const auto [end, error]
            = std::from_chars(number.data(), number.data() + number.size(), value);
        static_cast<void>(end);
        if (error != std::errc::result_out_of_range) {
            return false;
        }
        // Out of range either way: the sign of the decimal exponent tells which way.
        const std::size_t exponentAt = number.find_first_of("eE");
        const std::string_view mantissa = number.substr(0, exponentAt);
        long exponent = 0;
        if (exponentAt != std::string_view::npos) {
            std::string_view digits = number.substr(exponentAt + 1);
            const bool negative = digits.starts_with('-');
            if (digits.starts_with('+') || negative) {
                digits.remove_prefix(1);
            }
            // Beyond any double's range already; the sign alone decides.
            if (digits.size() > 6) {
                return !negative;
            }
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
            exponent = negative ? -exponent : exponent;
        }
        const std::size_t firstDigit = mantissa.find_first_of("123456789");
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        if (firstDigit == std::string_view::npos) {
            return false;
        }
        const long scale = firstDigit < point ? static_cast<long>(point - firstDigit) - 1
                                              : -static_cast<long>(firstDigit - point);
        return scale + exponent > 0;
    }

    void skipDigits()
    {
        if (!(current() >= '0' && current() <= '9')) {
            fail();
        }
        while (current() >= '0' && current() <= '9') {
            ++m_position;
        }
    }

    // The codec's limit on nesting, with the body itself at depth 1.
    void skipValue(int depth)
    {
        switch (current()) {
        case '{':
        case '[': {
            if (depth > Json::maxDepth) {
                fail();
            }
            const bool object = current() == '{';
            const char close = object ? '}' : ']';
            ++m_position;
            skipSpace();
            if (take(close)) {
                return;
            }
            do {
                skipSpace();
                if (object) {
                    readString(nullptr);
                    skipSpace();
                    expect(':');
                    skipSpace();
                }
                skipValue(depth + 1);
                skipSpace();
            } while (take(','));
            expect(close);
            return;
        }
        case '"':
            readString(nullptr);
            return;
        case 't':
            expectWord("true");
            return;
        case 'f':
            expectWord("false");
            return;
        case 'n':
            expectWord("null");
            return;
        default:
            readNumber();
            return;
        }
    }

    // The value of "revision": a number the codec reads as unsigned 64-bit, else none (the key's
    // last value decides).
    std::optional<std::uint64_t> readRevision()
    {
        const char first = current();
        if (first == '-' || (first >= '0' && first <= '9')) {
            return readNumber();
        }
        skipValue(2);
        return std::nullopt;
    }

    std::optional<std::string> readCiphertext()
    {
        if (current() != '"') {
            skipValue(2);
            return std::nullopt;
        }
        std::string text;
        // Nearly always one run without escapes but "\/".
        text.reserve(std::min<std::size_t>(m_text.size() - m_position, maxBodySize));
        readString(&text);
        return text;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    // Present once the key was seen; its inner value absent when that value has the wrong type.
    std::optional<std::optional<std::uint64_t>> m_revision;
    std::optional<std::optional<std::string>> m_ciphertext;
};

} // namespace

std::string encode(std::uint64_t revision, ByteView ciphertext)
{
    // What the JSON codec writes for this record: sorted keys, no white space, "/" as "\/"
    // (Base64 holds no other character that needs escaping).
    const std::string base64 = Base64::encode(ciphertext);
    std::string body;
    body.reserve(2 * base64.size() + 48);
    body += R"({"ciphertext":")";
    std::size_t start = 0;
    for (std::size_t slash = base64.find('/'); slash != std::string::npos;
         slash = base64.find('/', start)) {
        body.append(base64, start, slash - start);
        body += "\\/";
        start = slash + 1;
    }
    body.append(base64, start);
    body += R"(","revision":)";
    body += std::to_string(revision);
    body += '}';
    return body;
}

Body decode(std::string_view text, std::size_t maxSize)
{
    if (text.size() > maxSize) {
        throw JsonDecodeError();
    }
    return Reader(text).body();
}

} // namespace tallykeep::VaultSnapshotJson
