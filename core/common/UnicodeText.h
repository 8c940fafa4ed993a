// Unicode rules shared by the text formats: trimming by category, canonical equivalence, case
// mapping and the UTF-8 checks. All functions take and return UTF-8; invalid sequences in the
// input are treated as U+FFFD. The rules come from ICU, never from tables of our own.
//
// The trimming, white-space and case functions write std::string, or SecureString (Bytes.h) when
// the text holds a secret, such as a typed setup key: UnicodeText::uppercased<SecureString>(key).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallykeep::UnicodeText {

// Removes, from both ends only, tab, U+000A to U+000D, U+0085 and every separator (category Z).
template <class Text = std::string> Text trimWhitespaceAndNewlines(std::string_view text);

// Removes, from both ends only, tab and the space separators (category Zs).
std::string trimSpacesAndTabs(std::string_view text);

// Removes every character with the White_Space property, wherever it stands.
template <class Text = std::string> Text removeWhiteSpace(std::string_view text);

// Full Unicode case mapping, locale independent.
template <class Text = std::string> Text lowercased(std::string_view text);
template <class Text = std::string> Text uppercased(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// True when both texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Orders two texts by their Unicode scalar values after NFC, a proper prefix first; <0, 0, >0.
int compareCanonical(std::string_view a, std::string_view b);

// A hash that is equal for canonically equivalent texts.
std::size_t canonicalHash(std::string_view text);

bool isValidUTF8(std::string_view bytes);

// The number of user-perceived characters: extended grapheme clusters by ICU's rules, so an emoji
// with its modifiers, or "\r\n", counts once.
std::size_t graphemeCount(std::string_view text);

// No byte of 0x80 or above; checked eight bytes at a time, since nearly every link, id and JSON
// key is ASCII and takes the fast paths.
bool isASCII(std::string_view text);

// The bytes read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// Letters, marks and numbers (categories L, M and N).
bool isLetterMarkOrNumber(char32_t scalar);

// A line-break character: U+000A to U+000D, U+0085, U+2028 or U+2029.
bool isLineBreak(char32_t scalar);

} // namespace tallykeep::UnicodeText
