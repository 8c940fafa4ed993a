// ShortDateTime: a moment written the way a locale writes "month, day, hour and minutes": the
// abbreviated month, the day, the hour with the day-period marker where the locale uses one, and
// the minutes; no year, no seconds ("Mar 4, 3:05 PM" in US English). The pattern comes from the
// locale's own data (ICU's pattern generator), so the order and punctuation are the locale's.
#pragma once

#include <cstdint>
#include <string>

namespace tallykeep::ShortDateTime {

// secondsSince1970 in the time zone (an IANA id such as "Europe/Paris"; an unknown id is GMT)
// for the locale (an ICU or POSIX name such as "en_US"; the C and POSIX locales write English).
// UTF-8.
std::string text(
    std::int64_t secondsSince1970, const std::string& localeName, const std::string& timeZoneID);

} // namespace tallykeep::ShortDateTime
