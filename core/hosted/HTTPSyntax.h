// HTTPSyntax: the two rules of HTTP's grammar (RFC 9110) that both writing a request and reading
// a response need.
#pragma once

#include <algorithm>
#include <string_view>

namespace tallykeep::HTTPSyntax {

// tchar: what a method and a field name are made of.
inline bool isTokenCharacter(char character)
{
    constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z')
        || (character >= 'A' && character <= 'Z') || others.find(character) != others.npos;
}

inline bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// Field names and codings compare without regard to ASCII case.
inline bool equalIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
        [](char character, char lower) {
            return (character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character)
                == lower;
        });
}

} // namespace tallykeep::HTTPSyntax
