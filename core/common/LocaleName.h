// LocaleName: the name ICU is given for a locale name as the desktop writes it. ICU knows no
// language "C" or "POSIX" and falls back to its own default locale, which depends on the process's
// environment and is the root locale under LANG=C: month "M12", "1 seconds ago". The messages of
// those locales are English, so their dates and times are English too.
#pragma once

#include <string>
#include <string_view>

namespace tallykeep::LocaleName {

// "en" for the C and POSIX locales, with or without a codeset or modifier ("C.UTF-8",
// "POSIX@euro"); any other name unchanged.
std::string forICU(std::string_view name);

} // namespace tallykeep::LocaleName
