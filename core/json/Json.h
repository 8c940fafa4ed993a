// The JSON codec of every stored and exchanged record: nlohmann-json underneath, our writer on
// top. Written JSON has no white space, keys in sorted order, "/" inside texts as "\/", non-ASCII
// text as UTF-8, and exact 64-bit integers. A decoding failure is a JsonDecodeError with a fixed
// message: the parser's own messages quote what they read, which can be a secret.
//
// Records read their fields with the typed readers below: a required field that is absent or null,
// a value of another JSON type, a number that is not an integer of the field's range, Base64 that
// is not canonical padded standard Base64, or UUID text that is not the standard form is a
// JsonDecodeError. Byte fields are written with Base64::encode and UUIDs with Uuid::text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "common/Uuid.h"

namespace tallykeep {

class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError();
};

// A value the writer refuses: a text that is not valid UTF-8. Never quotes the value.
class JsonEncodeError : public std::runtime_error {
public:
    JsonEncodeError();
};

namespace Json {

// Limits of parse: larger input, or arrays and objects nested deeper, fail to decode.
inline constexpr std::size_t defaultMaxSize = 16 * 1024 * 1024;
inline constexpr int maxDepth = 64;

// How texts are escaped. canonical escapes '"', '\\', '/' and the control characters;
// quotesAndSlashes escapes only '"', '\\' and '/' and writes every other byte as it is, a form
// some hashed texts are defined in.
enum class Escaping { canonical, quotesAndSlashes };

// Compact, sorted keys, "/" escaped as "\/". Throws JsonEncodeError.
std::string write(const nlohmann::json& value, Escaping escaping = Escaping::canonical);
// The same bytes, for JSON that holds secrets.
SecureString writeSecure(const nlohmann::json& value);

// Throws JsonDecodeError; never quotes the input.
nlohmann::json parse(std::string_view text, std::size_t maxSize = defaultMaxSize);

// parse, then Record::fromJson; any nlohmann-json error on the way is a JsonDecodeError too.
template <class Record> Record decode(std::string_view text, std::size_t maxSize = defaultMaxSize)
{
    const auto json = parse(text, maxSize);
    try {
        return Record::fromJson(json);
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
}

// A JSON value that holds secrets (a vault's links, its seed and keys as Base64): every text in
// it is wiped when it is destroyed, as a SecureString's storage is. nlohmann-json keeps its texts
// in plain std::string, so records with secrets are encoded and decoded through this.
class SecretValue {
public:
    explicit SecretValue(nlohmann::json value) noexcept
        : m_value(std::move(value))
    {
    }
    SecretValue(const SecretValue&) = delete;
    SecretValue& operator=(const SecretValue&) = delete;
    ~SecretValue();

    const nlohmann::json& operator*() const noexcept { return m_value; }

private:
    nlohmann::json m_value;
};

// decode for records that hold secrets: the parsed value is wiped however decoding ends.
template <class Record>
Record decodeSecret(std::string_view text, std::size_t maxSize = defaultMaxSize)
{
    const SecretValue json(parse(text, maxSize));
    try {
        return Record::fromJson(*json);
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
}

// writeSecure of a record's value, which is wiped once written.
SecureString writeSecret(nlohmann::json value);

// Typed readers of one value.
const nlohmann::json& object(const nlohmann::json& value);
const nlohmann::json& array(const nlohmann::json& value);
std::string text(const nlohmann::json& value);
Uuid uuid(const nlohmann::json& value);
std::int64_t int64(const nlohmann::json& value);
std::uint64_t uint64(const nlohmann::json& value);
Bytes bytes(const nlohmann::json& value);

// A field of an object; absent and null both give nullptr. Throws when record is no object.
const nlohmann::json* field(const nlohmann::json& record, std::string_view key);
const nlohmann::json& requiredField(const nlohmann::json& record, std::string_view key);

std::string requiredText(const nlohmann::json& record, std::string_view key);
std::optional<std::string> optionalText(const nlohmann::json& record, std::string_view key);
// A text that holds a secret, copied straight into wiping storage.
std::optional<SecureString> optionalSecureText(const nlohmann::json& record, std::string_view key);
Uuid requiredUuid(const nlohmann::json& record, std::string_view key);
std::optional<Uuid> optionalUuid(const nlohmann::json& record, std::string_view key);
std::int64_t requiredInt64(const nlohmann::json& record, std::string_view key);
std::optional<std::int64_t> optionalInt64(const nlohmann::json& record, std::string_view key);
std::uint64_t requiredUInt64(const nlohmann::json& record, std::string_view key);
std::optional<std::uint64_t> optionalUInt64(const nlohmann::json& record, std::string_view key);
Bytes requiredBytes(const nlohmann::json& record, std::string_view key);
std::optional<Bytes> optionalBytes(const nlohmann::json& record, std::string_view key);

} // namespace Json

} // namespace tallykeep
