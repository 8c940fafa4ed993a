// URIComponents: a strict RFC 3986 reader. The text is cut the way RFC 3986 Appendix B cuts a URI
// reference, then every component is checked against its grammar, so nothing the grammar refuses
// (a raw space, a byte outside ASCII, a "%" without two hexadecimal digits) slips through.
#include "common/URIComponents.h"

#include <array>

#include "common/UnicodeText.h"

namespace tallykeep {
namespace {

constexpr bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// True when a "%" at index is followed by two hexadecimal digits.
bool isPercentEscape(std::string_view text, std::size_t index)
{
    return text.size() - index >= 3 && isHexDigit(text[index + 1]) && isHexDigit(text[index + 2]);
}

constexpr bool isUnreserved(char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr bool isSubDelim(char c)
{
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// The characters a component may hold besides percent-encoded octets, as a table per component.
using CharacterClass = std::array<bool, 256>;

constexpr CharacterClass characterClass(std::string_view extra)
{
    CharacterClass allowed {};
    for (int c = 0; c < 128; ++c) {
        const auto character = static_cast<char>(c);
        allowed[static_cast<std::size_t>(c)] = isUnreserved(character) || isSubDelim(character)
            || extra.find(character) != std::string_view::npos;
    }
    return allowed;
}

constexpr auto userinfoCharacters = characterClass(":");
constexpr auto regNameCharacters = characterClass("");
constexpr auto pathCharacters = characterClass(":@/");
// The fragment allows the same characters as the query.
constexpr auto queryCharacters = characterClass(":@/?");

bool matches(std::string_view text, const CharacterClass& allowed)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            if (!isPercentEscape(text, index)) {
                return false;
            }
            index += 2;
        } else if (!allowed[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

bool isSchemeEnd(char c)
{
    return c == ':' || c == '/' || c == '?' || c == '#';
}

bool isScheme(std::string_view text)
{
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool isDecOctet(std::string_view text)
{
    if (text.empty() || text.size() > 3) {
        return false;
    }
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    if (text.size() > 1 && text.front() == '0') {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isIPv4Address(std::string_view text)
{
    for (int octet = 0; octet < 4; ++octet) {
        const auto dot = text.find('.');
        const bool last = octet == 3;
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        if (!isDecOctet(text.substr(0, dot))) {
            return false;
        }
        text = last ? std::string_view {} : text.substr(dot + 1);
    }
    return true;
}

bool isH16(std::string_view text)
{
    if (text.empty() || text.size() > 4) {
        return false;
    }
    for (const char c : text) {
        if (!isHexDigit(c)) {
            return false;
        }
    }
    return true;
}

// Counts the 16-bit pieces of one side of an IPv6 address ("" has none); -1 when malformed. Only
// the last piece of the address may be an IPv4 address, which counts as two.
int ipv6PieceCount(std::string_view text, bool mayEndInIPv4)
{
    if (text.empty()) {
        return 0;
    }
    int count = 0;
    while (true) {
        const auto colon = text.find(':');
        const auto piece = text.substr(0, colon);
        if (colon == std::string_view::npos) {
            if (mayEndInIPv4 && piece.find('.') != std::string_view::npos) {
                return isIPv4Address(piece) ? count + 2 : -1;
            }
            return isH16(piece) ? count + 1 : -1;
        }
        if (!isH16(piece)) {
            return -1;
        }
        ++count;
        text = text.substr(colon + 1);
    }
}

bool isIPv6Address(std::string_view text)
{
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) {
        return ipv6PieceCount(text, true) == 8;
    }
    const auto before = text.substr(0, gap);
    const auto after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) {
        return false;
    }
    const int left = ipv6PieceCount(before, false);
    const int right = ipv6PieceCount(after, true);
    return left >= 0 && right >= 0 && left + right <= 7;
}

bool isIPvFuture(std::string_view text)
{
    if (text.size() < 2 || (text.front() != 'v' && text.front() != 'V')) {
        return false;
    }
    const auto dot = text.find('.');
    if (dot == std::string_view::npos || dot == 1) {
        return false;
    }
    for (const char c : text.substr(1, dot - 1)) {
        if (!isHexDigit(c)) {
            return false;
        }
    }
    const auto rest = text.substr(dot + 1);
    if (rest.empty()) {
        return false;
    }
    for (const char c : rest) {
        if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
            return false;
        }
    }
    return true;
}

// The parts of an authority, each as written.
struct Authority {
    std::optional<std::string_view> userInfo;
    std::string_view host;
    std::optional<std::string_view> port;
};

// authority = [ userinfo "@" ] host [ ":" port ]; no result when a part breaks its grammar.
std::optional<Authority> authorityOf(std::string_view authority)
{
    Authority parts;
    const auto at = authority.find('@');
    if (at != std::string_view::npos) {
        parts.userInfo = authority.substr(0, at);
        if (!matches(*parts.userInfo, userinfoCharacters)) {
            return std::nullopt;
        }
        authority = authority.substr(at + 1);
    }
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const auto literal = authority.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal)) {
            return std::nullopt;
        }
        parts.host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view {} : authority.substr(colon);
        if (!matches(parts.host, regNameCharacters)) {
            return std::nullopt;
        }
    }
    if (!rest.empty()) {
        if (rest.front() != ':') {
            return std::nullopt;
        }
        parts.port = rest.substr(1);
        for (const char c : *parts.port) {
            if (!isDigit(c)) {
                return std::nullopt;
            }
        }
    }
    return parts;
}

// A component's text with its escapes removed; when those bytes are not UTF-8 the component is
// kept as written (still percent-encoded), as the label reader of otpauth links does. Dropping the
// whole URI for one undecodable item would refuse links whose other items are fine, and replacing
// the bytes would change the text silently; kept as written, a reader that needs the value (a
// secret, a Base64 payload) still refuses it with its own error.
std::string decodedOrAsWritten(std::string_view text)
{
    if (text.find('%') == std::string_view::npos) {
        return std::string(text);
    }
    auto decoded = percentDecoded(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

std::vector<URIQueryItem> queryItemsOf(std::string_view query)
{
    std::vector<URIQueryItem> items;
    if (query.empty()) {
        return items;
    }
    // Counted first: growing the list one item at a time moved every item read so far.
    std::size_t count = 1;
    for (auto ampersand = query.find('&'); ampersand != std::string_view::npos;
         ampersand = query.find('&', ampersand + 1)) {
        ++count;
    }
    items.reserve(count);
    while (true) {
        const auto ampersand = query.find('&');
        const auto item = query.substr(0, ampersand);
        const auto equals = item.find('=');
        URIQueryItem parsed;
        parsed.name = decodedOrAsWritten(item.substr(0, equals));
        if (equals != std::string_view::npos) {
            parsed.value = decodedOrAsWritten(item.substr(equals + 1));
        }
        items.push_back(std::move(parsed));
        if (ampersand == std::string_view::npos) {
            return items;
        }
        query = query.substr(ampersand + 1);
    }
}

} // namespace

std::optional<URIComponents> URIComponents::parse(std::string_view text)
{
    URIComponents components;
    std::string_view rest = text;

    // A ":" before any "/", "?" or "#" ends a scheme; without a valid scheme the text would be a
    // relative reference whose first segment holds a ":", which RFC 3986 forbids.
    std::size_t schemeEnd = 0;
    while (schemeEnd < rest.size() && !isSchemeEnd(rest[schemeEnd])) {
        ++schemeEnd;
    }
    if (schemeEnd < rest.size() && rest[schemeEnd] == ':') {
        const auto scheme = rest.substr(0, schemeEnd);
        if (!isScheme(scheme)) {
            return std::nullopt;
        }
        components.scheme = std::string(scheme);
        rest = rest.substr(schemeEnd + 1);
    }

    const auto fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) {
        if (!matches(rest.substr(fragmentStart + 1), queryCharacters)) {
            return std::nullopt;
        }
        rest = rest.substr(0, fragmentStart);
    }

    const auto queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        const auto query = rest.substr(queryStart + 1);
        if (!matches(query, queryCharacters)) {
            return std::nullopt;
        }
        components.queryItems = queryItemsOf(query);
        rest = rest.substr(0, queryStart);
    }

    if (rest.starts_with("//")) {
        const auto authorityEnd = rest.find('/', 2);
        const auto authority = authorityOf(rest.substr(2, authorityEnd - 2));
        if (!authority) {
            return std::nullopt;
        }
        if (authority->userInfo) {
            components.userInfo = std::string(*authority->userInfo);
        }
        if (!authority->host.empty()) {
            components.host = decodedOrAsWritten(authority->host);
        }
        if (authority->port) {
            components.port = std::string(*authority->port);
        }
        rest = authorityEnd == std::string_view::npos ? std::string_view {}
                                                      : rest.substr(authorityEnd);
    }

    if (!matches(rest, pathCharacters)) {
        return std::nullopt;
    }
    components.percentEncodedPath = std::string(rest);
    return components;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t index = 0;
    while (true) {
        const auto percent = text.find('%', index);
        decoded.append(text.substr(index, percent - index));
        if (percent == std::string_view::npos) {
            break;
        }
        if (!isPercentEscape(text, percent)) {
            return std::nullopt;
        }
        const int byte = hexValue(text[percent + 1]) * 16 + hexValue(text[percent + 2]);
        decoded.push_back(static_cast<char>(byte));
        index = percent + 3;
    }
    if (!UnicodeText::isValidUTF8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace tallykeep
