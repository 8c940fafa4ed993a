// Writing and taking apart the prefixed Base64 codes of records.
#include "cloudkit/CloudKitShareCode.h"

#include <optional>

#include "common/Base64.h"
#include "common/UnicodeText.h"

namespace tallykeep::CloudKitShareCode {

std::string encodeJson(const nlohmann::json& json, std::string_view prefix)
{
    std::string code(prefix);
    code += Base64::encode(viewOf(Json::write(json)));
    return code;
}

Payload read(std::string_view input, std::string_view prefix, std::size_t maximumBytes,
    VaultError::Case failure)
{
    // White space around a pasted code does not count against its limit.
    Payload payload;
    payload.text = UnicodeText::trimWhitespaceAndNewlines(input);
    const std::string_view text = payload.text;
    if (!text.starts_with(prefix) || text.size() > maximumBytes) {
        throw VaultError(failure);
    }
    // The strict decoder refuses white space, line breaks, other alphabets, missing or extra
    // padding and non-zero bits after the last byte.
    const std::optional<Bytes> json = Base64::decode(text.substr(prefix.size()));
    if (!json) {
        throw VaultError(failure);
    }
    try {
        payload.json = Json::parse(textOf(*json));
    } catch (const JsonDecodeError&) {
        throw VaultError(failure);
    }
    return payload;
}

} // namespace tallykeep::CloudKitShareCode
