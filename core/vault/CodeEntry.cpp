// CodeEntry equality and its JSON object: "id" always, "uri" only for a live entry.
#include "vault/CodeEntry.h"

#include "common/UnicodeText.h"
#include "json/Json.h"

namespace tallykeep {

bool CodeEntry::operator==(const CodeEntry& other) const
{
    if (id != other.id || uri.has_value() != other.uri.has_value()) {
        return false;
    }
    return !uri || UnicodeText::canonicallyEqual(*uri, *other.uri);
}

nlohmann::json CodeEntry::toJson() const
{
    auto json = nlohmann::json::object();
    json["id"] = id.text();
    if (uri) {
        json["uri"] = std::string_view(*uri);
    }
    return json;
}

CodeEntry CodeEntry::fromJson(const nlohmann::json& json)
{
    return { Json::requiredUuid(json, "id"), Json::optionalSecureText(json, "uri") };
}

} // namespace tallykeep
