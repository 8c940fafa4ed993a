// RelativeTime: how long ago (or how far ahead) a moment is, in the wording of a locale's own
// relative-date style ("5 minutes ago", "yesterday", "in 2 hours"), as ICU words it. The unit is
// the largest one the distance fills at least once, from seconds up to years.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tallykeep::RelativeTime {

// elapsed is the time from the moment to now: positive for the past. localeName is a locale id
// ICU reads ("de_DE", "en-GB") or a POSIX name; the C and POSIX locales word it in English, an
// unknown or empty one in the root locale's wording. UTF-8.
std::string text(std::chrono::seconds elapsed, std::string_view localeName);

} // namespace tallykeep::RelativeTime
