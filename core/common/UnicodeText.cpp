// UnicodeText: ICU for everything beyond ASCII, and fast paths for the ASCII that nearly every
// link and record is made of.
#include "common/UnicodeText.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "common/Bytes.h"

namespace tallykeep::UnicodeText {
namespace {

// One decoded code point with its half-open byte range [begin, end) in the text. Forward loops
// continue at end, backward ones at begin, and the range lets the original bytes be copied
// unchanged.
struct Scalar {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};

// Decodes the scalar starting at offset; an invalid sequence reads as U+FFFD.
Scalar scalarAt(std::string_view text, std::size_t offset)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto index = static_cast<int32_t>(offset);
    UChar32 value = 0;
    // U8_NEXT moves index by at least one byte even over an invalid sequence, so loops over
    // scalarAt always finish. It needs offset below the text's size.
    U8_NEXT(data, index, length, value);
    if (value < 0) {
        value = 0xFFFD;
    }
    return { static_cast<char32_t>(value), offset, static_cast<std::size_t>(index) };
}

// The mirror of scalarAt: decodes the scalar that ends just before end, which must be above 0. In
// "aé" with end 3 it gives é with begin 1.
Scalar scalarBefore(std::string_view text, std::size_t end)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto index = static_cast<int32_t>(end);
    UChar32 value = 0;
    U8_PREV(data, 0, index, value);
    if (value < 0) {
        value = 0xFFFD;
    }
    return { static_cast<char32_t>(value), static_cast<std::size_t>(index), end };
}

bool isSeparator(char32_t scalar)
{
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & U_GC_Z_MASK) != 0;
}

// Tab, U+000A to U+000D and U+0085 are control characters by category, so isSeparator alone would
// miss them.
bool isWhitespaceOrNewline(char32_t scalar)
{
    return scalar == U'\t' || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85
        || isSeparator(scalar);
}

// Only the space separator category counts besides tab: a no-break space is dropped, while
// newlines and U+2028 stay.
bool isSpaceOrTab(char32_t scalar)
{
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// A template rather than a std::function: the test runs once per character, and an indirect call
// there cost more than the test itself.
template <class Drop> std::string_view trimmed(std::string_view text, Drop drop)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const auto scalar = scalarAt(text, begin);
        if (!drop(scalar.value)) {
            break;
        }
        begin = scalar.end;
    }
    // Stopping at begin keeps the two scans from crossing, so a text made only of dropped
    // characters gives an empty view. The view returned points into the caller's text.
    while (end > begin) {
        const auto scalar = scalarBefore(text, end);
        if (!drop(scalar.value)) {
            break;
        }
        end = scalar.begin;
    }
    return text.substr(begin, end - begin);
}

// Invalid sequences become U+FFFD here, as they do in scalarAt. ICU takes a 32-bit length, so the
// text must fit in one.
icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

template <class Text> Text toUTF8(const icu::UnicodeString& text)
{
    Text result;
    text.toUTF8String(result);
    return result;
}

// The length of the ASCII run at the start of text. Eight bytes at a time: links, ids and JSON
// keys are nearly all ASCII, and every one of them passes through here.
std::size_t asciiPrefixLength(std::string_view text)
{
    // Every byte of a non-ASCII UTF-8 character has its top bit set, so one AND tests eight bytes
    // in any byte order.
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t index = 0;
    for (; index + 8 <= text.size(); index += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + index, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    // Finds the exact end inside a word that failed the test, or in a tail shorter than eight
    // bytes. For ten ASCII letters followed by é, the word loop stops at 8 and this one at 10.
    while (index < text.size() && static_cast<unsigned char>(text[index]) < 0x80) {
        ++index;
    }
    return index;
}

// Case mapping of ASCII text stays within ASCII letters in every locale but Turkish and
// Azerbaijani, and the mapping here is locale independent, so ICU adds nothing for it.
template <class Text, class Map> Text mappedASCII(std::string_view text, Map map)
{
    Text result(text);
    for (char& c : result) {
        c = map(c);
    }
    return result;
}

} // namespace

bool isASCII(std::string_view text)
{
    return asciiPrefixLength(text) == text.size();
}

template <class Text> Text trimWhitespaceAndNewlines(std::string_view text)
{
    return Text(trimmed(text, isWhitespaceOrNewline));
}

std::string trimSpacesAndTabs(std::string_view text)
{
    return std::string(trimmed(text, isSpaceOrTab));
}

// Drops white space anywhere in the text, not just at the ends. Kept characters are copied as
// their original bytes, so invalid sequences pass through unrepaired.
template <class Text> Text removeWhiteSpace(std::string_view text)
{
    Text result;
    result.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = scalarAt(text, offset);
        if (!u_hasBinaryProperty(static_cast<UChar32>(scalar.value), UCHAR_WHITE_SPACE)) {
            result.append(text.substr(scalar.begin, scalar.end - scalar.begin));
        }
        offset = scalar.end;
    }
    return result;
}

template <class Text> Text lowercased(std::string_view text)
{
    if (isASCII(text)) {
        return mappedASCII<Text>(text,
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    }
    auto unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8<Text>(unicode);
}

template <class Text> Text uppercased(std::string_view text)
{
    if (isASCII(text)) {
        return mappedASCII<Text>(text,
            [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    }
    // Full case mapping can change the length: "ß" becomes "SS". That is why this path cannot map
    // in place as the ASCII one does.
    auto unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8<Text>(unicode);
}

// The template bodies live in this source file, so other files can link only to the instantiations
// listed here. Another text type needs its own lines.
template std::string trimWhitespaceAndNewlines<std::string>(std::string_view);
template SecureString trimWhitespaceAndNewlines<SecureString>(std::string_view);
template std::string removeWhiteSpace<std::string>(std::string_view);
template SecureString removeWhiteSpace<SecureString>(std::string_view);
template std::string lowercased<std::string>(std::string_view);
template SecureString lowercased<SecureString>(std::string_view);
template std::string uppercased<std::string>(std::string_view);
template SecureString uppercased<SecureString>(std::string_view);

// ASCII is already in NFC and is returned as it is. If ICU fails, the text comes back repaired but
// not normalised, so callers get valid UTF-8 on every path and no error.
std::string nfc(std::string_view text)
{
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The instance is a shared one that ICU owns; it must not be deleted.
    const auto* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return repairedUTF8(text);
    }
    const auto normalized = normalizer->normalize(toUnicode(text), status);
    if (U_FAILURE(status)) {
        return repairedUTF8(text);
    }
    return toUTF8<std::string>(normalized);
}

// Treats é as U+00E9 and as "e" plus U+0301 as the same text. Invalid bytes turn into U+FFFD on
// the way, so two different broken texts can compare equal.
bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) {
        return true;
    }
    // Each ASCII text is its own NFC form, so differing bytes already prove the texts differ.
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return nfc(a) == nfc(b);
}

int compareCanonical(std::string_view a, std::string_view b)
{
    // UTF-8 byte order is Unicode scalar order.
    const auto left = nfc(a);
    const auto right = nfc(b);
    // std::string compares chars as unsigned bytes, which the scalar order relies on for bytes of
    // 0x80 and above.
    const int result = left.compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Hashes the same form that canonicallyEqual compares, so equal texts get equal hashes. A hash
// container needs both to keep using the same normalisation.
std::size_t canonicalHash(std::string_view text)
{
    return std::hash<std::string> {}(nfc(text));
}

bool isValidUTF8(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // The macros index with int32_t, so a longer text is refused before the narrowed length is
    // used.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    // Only what follows the ASCII run needs decoding.
    auto index = static_cast<int32_t>(asciiPrefixLength(bytes));
    while (index < length) {
        UChar32 value = 0;
        U8_NEXT(data, index, length, value);
        if (value < 0) {
            return false;
        }
    }
    return true;
}

// Decodes and re-encodes every scalar, which leaves valid text unchanged. The result can outgrow
// the reserved size: a lone byte 0xFF becomes the three bytes of U+FFFD.
std::string repairedUTF8(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto scalar = scalarAt(bytes, offset);
        char buffer[4];
        int32_t length = 0;
        // This macro does no bounds check; four bytes are enough for the longest UTF-8 sequence.
        U8_APPEND_UNSAFE(
            reinterpret_cast<uint8_t*>(buffer), length, static_cast<UChar32>(scalar.value));
        result.append(buffer, static_cast<std::size_t>(length));
        offset = scalar.end;
    }
    return result;
}

// Counts characters as a reader sees them: "e" plus U+0301 is one, and an empty text has none.
// Throws when ICU cannot supply the break rules.
std::size_t graphemeCount(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        throw std::runtime_error("ICU has no character break rules");
    }
    // The iterator refers to this string instead of copying it, so it needs a name that lives
    // through the loop.
    const icu::UnicodeString unicode = toUnicode(text);
    iterator->setText(unicode);
    std::size_t count = 0;
    // The iterator starts at boundary 0, so each next() before DONE gives the end of one cluster.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        ++count;
    }
    return count;
}

// Marks are included so that a combining accent counts along with its letter.
bool isLetterMarkOrNumber(char32_t scalar)
{
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Tests single scalars, so a CR LF pair is two line breaks to a caller that counts them.
bool isLineBreak(char32_t scalar)
{
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028
        || scalar == 0x2029;
}

} // namespace tallykeep::UnicodeText
