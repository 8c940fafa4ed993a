// OTPAuthURI: the otpauth:// reader and writer. Every vault entry is the writer's text and every
// vault load runs the reader over it, so the two must stay exact inverses; the reader is also the
// one that meets typed, pasted and scanned links, so it is forgiving where that costs nothing.
#include "otp/OTPAuthURI.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unicode/utf8.h>
#include <vector>

#include "common/URIComponents.h"
#include "common/UnicodeText.h"
#include "otp/Base32.h"

namespace tallykeep {
namespace {

// Well above the largest vault a backup takes (512 KiB), so every account that can be synced
// reads back, while a pasted text of megabytes is refused before any work.
constexpr std::size_t maxLinkLength = 1024 * 1024;

constexpr int minDigits = 6;
constexpr int maxDigits = 8;
constexpr int minPeriod = 1;
constexpr int maxPeriod = 86400;

using UnicodeText::isASCII;

bool isASCIIBlank(char c)
{
    return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r');
}

// Trims white space and line breaks; the result views text itself or storage. Links are nearly
// always ASCII that starts and ends in no blank, which needs no look at Unicode categories.
std::string_view trimmedView(std::string_view text, std::string& storage)
{
    if (!text.empty()) {
        const char first = text.front();
        const char last = text.back();
        if (static_cast<unsigned char>(first) < 0x80 && static_cast<unsigned char>(last) < 0x80
            && !isASCIIBlank(first) && !isASCIIBlank(last)) {
            return text;
        }
    }
    storage = UnicodeText::trimWhitespaceAndNewlines(text);
    return storage;
}

std::string trimmed(std::string_view text)
{
    std::string storage;
    return std::string(trimmedView(text, storage));
}

// The same where text stands: a text with nothing to trim, nearly every one, is not copied.
void trimInPlace(std::string& text)
{
    std::string storage;
    const auto view = trimmedView(text, storage);
    if (view.size() != text.size()) {
        text = std::string(view);
    }
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercased(std::string_view text)
{
    if (!isASCII(text)) {
        return UnicodeText::lowercased(text);
    }
    std::string result(text);
    for (char& c : result) {
        c = asciiLower(c);
    }
    return result;
}

// True when name, lower-cased, is lowerName (which is ASCII). A byte outside ASCII never equals
// one of lowerName, so a match byte for byte is a match; a mismatch is final only for ASCII names,
// since lower-casing other text can change its length.
bool nameMatches(std::string_view name, std::string_view lowerName)
{
    if (name.size() == lowerName.size()) {
        std::size_t index = 0;
        while (index < name.size() && asciiLower(name[index]) == lowerName[index]) {
            ++index;
        }
        if (index == name.size()) {
            return true;
        }
    }
    return !isASCII(name) && UnicodeText::lowercased(name) == lowerName;
}

void appendPercentEncoded(std::string& out, unsigned char byte)
{
    constexpr std::string_view hexDigits = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hexDigits[byte >> 4]);
    out.push_back(hexDigits[byte & 0x0F]);
}

// RFC 3987 section 3.1: an IRI becomes a URI by percent-encoding the UTF-8 bytes of every
// character outside ASCII. The writer leaves letters outside ASCII unencoded, so without this
// step its own links would not read back through a strict RFC 3986 parser.
std::string mappedToURI(std::string_view text)
{
    std::string uri;
    uri.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            appendPercentEncoded(uri, byte);
        } else {
            uri.push_back(c);
        }
    }
    return uri;
}

// Typed links often hold raw spaces in their labels, which RFC 3986 forbids; they get a second
// chance as "%20".
std::optional<URIComponents> componentsOf(std::string_view text, bool ascii)
{
    std::string mapped;
    std::string_view uri = text;
    if (!ascii) {
        mapped = mappedToURI(text);
        uri = mapped;
    }
    if (auto components = URIComponents::parse(uri)) {
        return components;
    }
    if (uri.find(' ') == std::string_view::npos) {
        return std::nullopt;
    }
    std::string spacesEncoded;
    spacesEncoded.reserve(uri.size() + 16);
    for (const char c : uri) {
        if (c == ' ') {
            spacesEncoded += "%20";
        } else {
            spacesEncoded.push_back(c);
        }
    }
    return URIComponents::parse(spacesEncoded);
}

// The last item named lowerName (in any case) decides, even when it is blank: earlier ones are
// not consulted. No value, or a blank one, reads as absent. The value is trimmed where it stands,
// so that reading it, the secret too, makes no copy.
std::string* parameter(std::vector<URIQueryItem>& items, std::string_view lowerName)
{
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (!nameMatches(item->name, lowerName)) {
            continue;
        }
        if (!item->value) {
            return nullptr;
        }
        trimInPlace(*item->value);
        return item->value->empty() ? nullptr : &*item->value;
    }
    return nullptr;
}

struct Label {
    std::optional<std::string> issuer;
    std::string accountName;
};

// Labels that are not valid percent-encoding are taken literally rather than refused.
std::string decodedLabelPart(std::string_view text)
{
    auto decoded = percentDecoded(text);
    auto part = decoded ? std::move(*decoded) : std::string(text);
    trimInPlace(part);
    return part;
}

Label parseLabel(std::string_view path)
{
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    Label label;
    const auto literalColon = path.find(':');
    if (literalColon != std::string_view::npos) {
        label.issuer = decodedLabelPart(path.substr(0, literalColon));
        label.accountName = decodedLabelPart(path.substr(literalColon + 1));
    } else {
        auto decoded = decodedLabelPart(path);
        const auto encodedColon = decoded.find(':');
        if (encodedColon == std::string::npos) {
            label.accountName = std::move(decoded);
        } else {
            const std::string_view whole = decoded;
            label.issuer = trimmed(whole.substr(0, encodedColon));
            label.accountName = trimmed(whole.substr(encodedColon + 1));
        }
    }
    if (label.issuer && label.issuer->empty()) {
        label.issuer.reset();
    }
    return label;
}

// An optional sign and decimal digits only, within the 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude);
    if (error != std::errc {} || stop != end) {
        return std::nullopt;
    }
    constexpr auto maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > maxPositive + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

int boundedInteger(
    const std::string* value, int fallback, int min, int max, OTPAuthURIError::Case errorCase)
{
    if (!value) {
        return fallback;
    }
    const auto number = decimalInteger(*value);
    if (!number || *number < min || *number > max) {
        throw OTPAuthURIError(errorCase, *value);
    }
    return static_cast<int>(*number);
}

bool isUnreservedASCII(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

// Letters, marks and numbers of every script stay as they are, so a stored link shows names as
// people wrote them; everything else is percent-encoded, which keeps ":" free to separate the
// issuer from the account and "&", "=" and "+" from being read as query syntax.
std::string encoded(std::string_view text)
{
    if (!isASCII(text) && !UnicodeText::isValidUTF8(text)) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        const auto begin = index;
        const char c = text[static_cast<std::size_t>(index)];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++index;
            if (isUnreservedASCII(c)) {
                result.push_back(c);
            } else {
                appendPercentEncoded(result, static_cast<unsigned char>(c));
            }
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        const auto sequence
            = text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(index - begin));
        if (UnicodeText::isLetterMarkOrNumber(static_cast<char32_t>(scalar))) {
            result.append(sequence);
        } else {
            for (const char byte : sequence) {
                appendPercentEncoded(result, static_cast<unsigned char>(byte));
            }
        }
    }
    return result;
}

void combineHash(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

OTPAuthURIError::OTPAuthURIError(Case errorCase, std::string payload)
    : std::runtime_error(message(errorCase, payload))
    , m_case(errorCase)
    , m_payload(std::move(payload))
{
}

std::string OTPAuthURIError::message(Case errorCase, const std::string& payload)
{
    switch (errorCase) {
    case Case::unsupportedScheme:
        return "Unsupported scheme: " + payload + ". Expected otpauth.";
    case Case::unsupportedType:
        return "Unsupported token type: " + payload + ".";
    case Case::unsupportedAlgorithm:
        return "Unsupported algorithm: " + payload + ".";
    case Case::invalidDigits:
        return "Invalid number of digits: " + payload + ". Allowed range is 6 to 8.";
    case Case::invalidPeriod:
        return "Invalid period: " + payload + ". Use a whole number between 1 and 86,400 seconds.";
    case Case::malformedURI:
        return "This isn\u2019t a valid otpauth URI.";
    case Case::counterBasedNotSupported:
        return "Counter-based HOTP tokens aren\u2019t supported.";
    case Case::missingSecret:
        return "The URI has no secret.";
    case Case::invalidSecret:
        return "The secret isn\u2019t valid Base32.";
    case Case::emptyAccountName:
        return "The label has no account name.";
    }
    return "This isn\u2019t a valid otpauth URI.";
}

OTPAuthURI OTPAuthURI::parse(std::string_view text)
{
    using Case = OTPAuthURIError::Case;
    const bool ascii = isASCII(text);
    if (text.size() > maxLinkLength || (!ascii && !UnicodeText::isValidUTF8(text))) {
        throw OTPAuthURIError(Case::malformedURI);
    }
    std::string trimStorage;
    auto components = componentsOf(trimmedView(text, trimStorage), ascii);
    if (!components || !components->scheme) {
        throw OTPAuthURIError(Case::malformedURI);
    }
    // Lower-cased copies are made only for the messages.
    const std::string_view scheme = *components->scheme;
    if (!nameMatches(scheme, "otpauth")) {
        throw OTPAuthURIError(Case::unsupportedScheme, lowercased(scheme));
    }
    const std::string_view type = components->host ? *components->host : std::string_view();
    if (nameMatches(type, "hotp")) {
        throw OTPAuthURIError(Case::counterBasedNotSupported);
    }
    if (!nameMatches(type, "totp")) {
        throw OTPAuthURIError(Case::unsupportedType, lowercased(type));
    }

    auto items
        = components->queryItems ? std::move(*components->queryItems) : std::vector<URIQueryItem>();

    OTPAuthURI account;
    const auto* secretText = parameter(items, "secret");
    if (!secretText) {
        throw OTPAuthURIError(Case::missingSecret);
    }
    auto secret = Base32::decode(*secretText);
    if (!secret || secret->empty()) {
        throw OTPAuthURIError(Case::invalidSecret);
    }
    account.secret = std::move(*secret);

    auto label = parseLabel(components->percentEncodedPath);
    if (label.accountName.empty()) {
        throw OTPAuthURIError(Case::emptyAccountName);
    }
    account.accountName = std::move(label.accountName);
    auto* issuer = parameter(items, "issuer");
    account.issuer
        = issuer ? std::optional<std::string>(std::move(*issuer)) : std::move(label.issuer);

    if (const auto* algorithm = parameter(items, "algorithm")) {
        const auto parsed = otpAlgorithmFromQueryValue(*algorithm);
        if (!parsed) {
            throw OTPAuthURIError(Case::unsupportedAlgorithm, *algorithm);
        }
        account.algorithm = *parsed;
    }
    account.digits = boundedInteger(
        parameter(items, "digits"), account.digits, minDigits, maxDigits, Case::invalidDigits);
    account.period = boundedInteger(
        parameter(items, "period"), account.period, minPeriod, maxPeriod, Case::invalidPeriod);
    return account;
}

SecureString OTPAuthURI::uriString() const
{
    const bool hasIssuer = issuer && !issuer->empty();
    const auto encodedIssuer = hasIssuer ? encoded(*issuer) : std::string();
    SecureString uri = "otpauth://totp/";
    if (hasIssuer) {
        uri += encodedIssuer;
        uri += ':';
    }
    uri += encoded(accountName);
    uri += "?secret=";
    uri += Base32::encodeSecure(secret, false);
    if (hasIssuer) {
        uri += "&issuer=";
        uri += encodedIssuer;
    }
    uri += "&algorithm=";
    uri += rawValue(algorithm);
    uri += "&digits=";
    uri += std::to_string(digits);
    uri += "&period=";
    uri += std::to_string(period);
    return uri;
}

bool OTPAuthURI::operator==(const OTPAuthURI& other) const
{
    const bool issuersEqual = issuer.has_value() == other.issuer.has_value()
        && (!issuer || UnicodeText::canonicallyEqual(*issuer, *other.issuer));
    return issuersEqual && UnicodeText::canonicallyEqual(accountName, other.accountName)
        && secret == other.secret && algorithm == other.algorithm && digits == other.digits
        && period == other.period;
}

std::size_t OTPAuthURIHash::operator()(const OTPAuthURI& account) const
{
    std::size_t seed = account.issuer ? UnicodeText::canonicalHash(*account.issuer) : 0x1D;
    combineHash(seed, UnicodeText::canonicalHash(account.accountName));
    combineHash(seed, std::hash<std::string_view> {}(textOf(account.secret)));
    combineHash(seed, static_cast<std::size_t>(account.algorithm));
    combineHash(seed, static_cast<std::size_t>(account.digits));
    combineHash(seed, static_cast<std::size_t>(account.period));
    return seed;
}

} // namespace tallykeep
