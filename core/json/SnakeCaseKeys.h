// SnakeCaseKeys: the hosted service's JSON names its members in snake_case ("device_id",
// "expires_at"); its replies are read after converting every member name of every object to the
// camel case of our field names, the way the service's other clients read them.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tallykeep::SnakeCaseKeys {

// A name with "_" inside is split at the "_" characters (empty pieces dropped), the first word
// lower-cased, every further word with an upper-case first letter and the rest lower-case, the
// words joined; "_" at either end stays. A name without "_" inside stands as it is, so
// "deviceId" is read like "device_id". Case changes ASCII letters only.
std::string camelCase(std::string_view name);

// The value with the member names of every object, however deep, converted. Two members whose
// names convert to the same name make the reply ambiguous: JsonDecodeError.
nlohmann::json convertedToCamelCase(const nlohmann::json& value);

} // namespace tallykeep::SnakeCaseKeys
