// LocaleName: a POSIX locale name is language[_territory][.codeset][@modifier]; only the part
// before the codeset and modifier says whether it is the C locale.
#include "common/LocaleName.h"

#include <algorithm>
#include <cctype>

namespace tallykeep::LocaleName {
namespace {

bool sameLetters(std::string_view text, std::string_view lowerCase)
{
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::string forICU(std::string_view name)
{
    const std::string_view language = name.substr(0, name.find_first_of(".@"));
    if (sameLetters(language, "c") || sameLetters(language, "posix")) {
        return "en";
    }
    return std::string(name);
}

} // namespace tallykeep::LocaleName
