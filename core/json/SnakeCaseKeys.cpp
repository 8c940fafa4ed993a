// SnakeCaseKeys: member names converted from the service's snake_case.
#include "json/SnakeCaseKeys.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "json/Json.h"

namespace tallykeep::SnakeCaseKeys {

namespace {

char lower(char c)
{
    // Plain range checks keep the result independent of the locale, and the bytes of a multi-byte
    // UTF-8 character pass through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string camelCase(std::string_view name)
{
    const auto first = name.find_first_not_of('_');
    // An empty name or one made only of "_" has no first position to cut from, so it is returned
    // before the arithmetic below.
    if (first == std::string_view::npos) {
        return std::string(name);
    }
    const auto last = name.find_last_not_of('_');
    const std::string_view middle = name.substr(first, last - first + 1);
    std::vector<std::string_view> words;
    // The last word has no "_" after it, so its end is clamped to the size and start moves past
    // it, which ends the loop. "_device__id_" gives the middle "device__id", the words "device"
    // and "id" with the empty piece between them dropped, and in the end "_deviceId_".
    for (std::size_t start = 0; start <= middle.size();) {
        const auto end = std::min(middle.find('_', start), middle.size());
        if (end > start) {
            words.push_back(middle.substr(start, end - start));
        }
        start = end + 1;
    }
    // Must come before any lower-casing: "deviceId" is a single word here and would otherwise
    // become "deviceid".
    if (words.size() == 1) {
        return std::string(name);
    }
    std::string converted(name.substr(0, first));
    for (std::size_t index = 0; index < words.size(); ++index) {
        for (std::size_t position = 0; position < words[index].size(); ++position) {
            const char c = words[index][position];
            converted += index > 0 && position == 0 ? upper(c) : lower(c);
        }
    }
    converted += name.substr(last + 1);
    return converted;
}

nlohmann::json convertedToCamelCase(const nlohmann::json& value)
{
    if (value.is_array()) {
        nlohmann::json converted = nlohmann::json::array();
        for (const auto& element : value) {
            converted.push_back(convertedToCamelCase(element));
        }
        return converted;
    }
    if (!value.is_object()) {
        return value;
    }
    nlohmann::json converted = nlohmann::json::object();
    for (const auto& [name, member] : value.items()) {
        // emplace keeps an existing member and reports false, so an object with both "device_id"
        // and "deviceId" is refused instead of one value silently winning.
        if (!converted.emplace(camelCase(name), convertedToCamelCase(member)).second) {
            throw JsonDecodeError();
        }
    }
    return converted;
}

} // namespace tallykeep::SnakeCaseKeys
