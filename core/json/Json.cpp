// The writer is our own so that every byte is fixed here: some records are hashed, and a hash
// is only an identifier while the encoding never drifts with a library upgrade.
#include "json/Json.h"

#include <array>
#include <charconv>
#include <limits>

#include "common/Base64.h"
#include "common/UnicodeText.h"

namespace tallykeep {

JsonDecodeError::JsonDecodeError()
    : std::runtime_error(
        "The data couldn\u2019t be read because it isn\u2019t in the correct format.")
{
}

JsonEncodeError::JsonEncodeError()
    : std::runtime_error(
        "The data couldn\u2019t be written because it isn\u2019t in the correct format.")
{
}

namespace Json {
namespace {

using Type = nlohmann::json::value_t;

template <class Out, class Number> void writeNumber(Out& out, Number number)
{
    std::array<char, 24> digits {};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), result.ptr);
}

using PlainBytes = std::array<bool, 256>;

// The bytes written as they are inside a text: all but '"', '\\', '/' and, unless they pass too,
// the control characters.
constexpr PlainBytes plainBytes(bool controlsPass)
{
    PlainBytes plain {};
    for (std::size_t byte = controlsPass ? 0 : 0x20; byte < plain.size(); ++byte) {
        plain[byte] = byte != '"' && byte != '\\' && byte != '/';
    }
    return plain;
}

constexpr PlainBytes canonicalPlainBytes = plainBytes(false);
constexpr PlainBytes quotesAndSlashesPlainBytes = plainBytes(true);

template <class Out> void writeEscape(Out& out, unsigned char byte)
{
    constexpr std::string_view hex = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    // Outside texts JSON has no "/", and the dump has no white space, so this is the one place
    // a "/" can stand.
    case '/':
        out += "\\/";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

template <class Out>
void writeString(Out& out, std::string_view text, const PlainBytes& plainTextBytes)
{
    // The parser admits only valid UTF-8, so invalid text can only come from our own code; it is
    // refused rather than repaired, so that nothing is written that would read back differently.
    if (!UnicodeText::isValidUTF8(text)) {
        throw JsonEncodeError();
    }
    // Plain bytes go out in runs, one append for each, rather than one call per byte.
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (!plainTextBytes[byte]) {
            out.append(text.data() + runStart, index - runStart);
            writeEscape(out, byte);
            runStart = index + 1;
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

template <class Out>
void writeValue(Out& out, const nlohmann::json& value, const PlainBytes& plainTextBytes)
{
    switch (value.type()) {
    case Type::null:
        out += "null";
        break;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Type::number_integer:
        writeNumber(out, value.get<std::int64_t>());
        break;
    case Type::number_unsigned:
        writeNumber(out, value.get<std::uint64_t>());
        break;
    case Type::number_float: {
        const auto number = value.dump();
        out.append(number.data(), number.size());
        break;
    }
    case Type::string:
        writeString(out, value.get_ref<const std::string&>(), plainTextBytes);
        break;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeValue(out, element, plainTextBytes);
        }
        out += ']';
        break;
    }
    case Type::object: {
        // nlohmann-json keeps members in a std::map of std::string, whose order is byte order.
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeString(out, key, plainTextBytes);
            out += ':';
            writeValue(out, member, plainTextBytes);
        }
        out += '}';
        break;
    }
    case Type::binary:
    case Type::discarded:
        throw JsonEncodeError();
    }
}

// Takes what writeValue writes and keeps only its length, so that the text can be allocated once:
// a string that grows by doubling copies every earlier buffer, and a wiping one wipes them too.
class WrittenLength {
public:
    WrittenLength& operator+=(char)
    {
        ++m_length;
        return *this;
    }
    WrittenLength& operator+=(std::string_view text)
    {
        m_length += text.size();
        return *this;
    }
    void append(const char*, std::size_t size) { m_length += size; }
    void append(const char* begin, const char* end)
    {
        m_length += static_cast<std::size_t>(end - begin);
    }

    std::size_t length() const noexcept { return m_length; }

private:
    std::size_t m_length = 0;
};

template <class Out>
Out written(const nlohmann::json& value, const PlainBytes& plainTextBytes = canonicalPlainBytes)
{
    WrittenLength length;
    writeValue(length, value, plainTextBytes);
    Out out;
    out.reserve(length.length());
    writeValue(out, value, plainTextBytes);
    return out;
}

// The index just after the closing quote of the text whose first character is at begin, or the
// end of input. A quote is escaped when an odd number of backslashes stands right before it.
std::size_t endOfText(std::string_view text, std::size_t begin)
{
    for (auto quote = text.find('"', begin); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > begin && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
    }
    return text.size();
}

// nlohmann-json's parser keeps its own stack, but copying, comparing and destroying a value
// recurse, so depth is refused before parsing. Brackets inside texts do not count; texts are
// skipped a quote at a time because they are nearly all of a vault.
bool nestsTooDeep(std::string_view text)
{
    int depth = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        switch (text[index]) {
        case '"':
            index = endOfText(text, index + 1);
            continue;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return true;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
        ++index;
    }
    return false;
}

} // namespace

std::string write(const nlohmann::json& value, Escaping escaping)
{
    return written<std::string>(
        value, escaping == Escaping::canonical ? canonicalPlainBytes : quotesAndSlashesPlainBytes);
}

SecureString writeSecure(const nlohmann::json& value)
{
    return written<SecureString>(value);
}

namespace {

void wipeTexts(nlohmann::json& value) noexcept
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        wipeMemory(text.data(), text.size());
        return;
    }
    if (value.is_array() || value.is_object()) {
        // Keys name fields, never secrets; the values are what is wiped.
        for (auto& item : value) {
            wipeTexts(item);
        }
    }
}

} // namespace

SecretValue::~SecretValue()
{
    wipeTexts(m_value);
}

SecureString writeSecret(nlohmann::json value)
{
    const SecretValue secret(std::move(value));
    return writeSecure(*secret);
}

nlohmann::json parse(std::string_view text, std::size_t maxSize)
{
    // nlohmann-json takes a NUL byte for the end of its input and ignores whatever follows the
    // value then. JSON has no NUL byte outside a text and none unescaped inside one, so any NUL is
    // refused here, before the parser can stop at it.
    if (text.size() > maxSize || text.find('\0') != std::string_view::npos || nestsTooDeep(text)) {
        throw JsonDecodeError();
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
}

const nlohmann::json& object(const nlohmann::json& value)
{
    if (!value.is_object()) {
        throw JsonDecodeError();
    }
    return value;
}

const nlohmann::json& array(const nlohmann::json& value)
{
    if (!value.is_array()) {
        throw JsonDecodeError();
    }
    return value;
}

std::string text(const nlohmann::json& value)
{
    if (!value.is_string()) {
        throw JsonDecodeError();
    }
    return value.get_ref<const std::string&>();
}

Uuid uuid(const nlohmann::json& value)
{
    if (!value.is_string()) {
        throw JsonDecodeError();
    }
    const auto parsed = Uuid::parse(value.get_ref<const std::string&>());
    if (!parsed) {
        throw JsonDecodeError();
    }
    return *parsed;
}

// The parser stores a non-negative integer as unsigned and a negative one as signed; a number
// with a fraction or an exponent, or one beyond 64 bits, arrives as a float and is refused.
std::int64_t int64(const nlohmann::json& value)
{
    if (value.type() == Type::number_integer) {
        return value.get<std::int64_t>();
    }
    if (value.type() == Type::number_unsigned) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw JsonDecodeError();
}

std::uint64_t uint64(const nlohmann::json& value)
{
    if (value.type() == Type::number_unsigned) {
        return value.get<std::uint64_t>();
    }
    if (value.type() == Type::number_integer) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0) {
            return static_cast<std::uint64_t>(number);
        }
    }
    throw JsonDecodeError();
}

Bytes bytes(const nlohmann::json& value)
{
    if (!value.is_string()) {
        throw JsonDecodeError();
    }
    auto decoded = Base64::decode(value.get_ref<const std::string&>());
    if (!decoded) {
        throw JsonDecodeError();
    }
    return std::move(*decoded);
}

const nlohmann::json* field(const nlohmann::json& record, std::string_view key)
{
    const auto& members = object(record);
    const auto found = members.find(key);
    if (found == members.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const nlohmann::json& requiredField(const nlohmann::json& record, std::string_view key)
{
    const auto* value = field(record, key);
    if (value == nullptr) {
        throw JsonDecodeError();
    }
    return *value;
}

namespace {

template <class Read>
auto optionalOf(const nlohmann::json& record, std::string_view key, Read read)
    -> std::optional<decltype(read(record))>
{
    const auto* value = field(record, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return read(*value);
}

} // namespace

std::string requiredText(const nlohmann::json& record, std::string_view key)
{
    return text(requiredField(record, key));
}

std::optional<std::string> optionalText(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, text);
}

std::optional<SecureString> optionalSecureText(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, [](const nlohmann::json& value) {
        if (!value.is_string()) {
            throw JsonDecodeError();
        }
        return SecureString(value.get_ref<const std::string&>());
    });
}

Uuid requiredUuid(const nlohmann::json& record, std::string_view key)
{
    return uuid(requiredField(record, key));
}

std::optional<Uuid> optionalUuid(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, uuid);
}

std::int64_t requiredInt64(const nlohmann::json& record, std::string_view key)
{
    return int64(requiredField(record, key));
}

std::optional<std::int64_t> optionalInt64(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, int64);
}

std::uint64_t requiredUInt64(const nlohmann::json& record, std::string_view key)
{
    return uint64(requiredField(record, key));
}

std::optional<std::uint64_t> optionalUInt64(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, uint64);
}

Bytes requiredBytes(const nlohmann::json& record, std::string_view key)
{
    return bytes(requiredField(record, key));
}

std::optional<Bytes> optionalBytes(const nlohmann::json& record, std::string_view key)
{
    return optionalOf(record, key, bytes);
}

} // namespace Json

} // namespace tallykeep
