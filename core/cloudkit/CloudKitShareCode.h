// CloudKitShareCode: the text codes that carry a record between two people (share requests,
// share tickets, device requests): a fixed prefix followed by the padded standard Base64 of the
// record's canonical JSON (Json::write: sorted keys, no white space, "/" as "\/"). A code is read
// only when the record it holds re-encodes to exactly the text given, so a record has one code
// and its hash one value on every computer.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep::CloudKitShareCode {

inline constexpr std::string_view shareRequestPrefix = "QVSQ1.";
inline constexpr std::string_view ticketPrefix = "QVS1.";
inline constexpr std::string_view deviceRequestPrefix = "QVQ1.";

// Share request and ticket codes; measured in UTF-8 bytes after trimming, prefix included.
inline constexpr std::size_t maximumSize = 4096;

// The prefix and the Base64 of the canonical bytes of json; throws JsonEncodeError.
std::string encodeJson(const nlohmann::json& json, std::string_view prefix);

// The record's code; throws JsonEncodeError.
template <class Record> std::string encode(const Record& record, std::string_view prefix)
{
    return encodeJson(record.toJson(), prefix);
}

// A code taken apart: the input trimmed of white space and line breaks, and the JSON its Base64
// carries.
struct Payload {
    std::string text;
    nlohmann::json json;
};

// Trims the input, then requires the prefix, at most maximumBytes, strict padded Base64 after the
// prefix and JSON inside; throws VaultError(failure).
Payload read(std::string_view input, std::string_view prefix, std::size_t maximumBytes,
    VaultError::Case failure);

// Record::fromJson of the payload; any decoding failure becomes VaultError(failure).
template <class Record> Record record(const Payload& payload, VaultError::Case failure)
{
    try {
        return Record::fromJson(payload.json);
    } catch (const JsonDecodeError&) {
        throw VaultError(failure);
    } catch (const nlohmann::json::exception&) {
        throw VaultError(failure);
    }
}

// Throws VaultError(failure) unless the record's own code is the payload's text; an encoder
// failure passes on.
template <class Record>
void requireCanonical(
    const Record& record, const Payload& payload, std::string_view prefix, VaultError::Case failure)
{
    if (encode(record, prefix) != payload.text) {
        throw VaultError(failure);
    }
}

// Reads a share request or ticket code; checks nothing of the record's content. Throws
// VaultError.invalidInvite, or the encoder's JsonEncodeError.
template <class Record> Record decode(std::string_view input, std::string_view prefix)
{
    constexpr auto failure = VaultError::Case::invalidInvite;
    const Payload payload = read(input, prefix, maximumSize, failure);
    Record decoded = record<Record>(payload, failure);
    requireCanonical(decoded, payload, prefix, failure);
    return decoded;
}

} // namespace tallykeep::CloudKitShareCode
