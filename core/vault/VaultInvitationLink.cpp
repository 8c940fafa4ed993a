// VaultInvitationLink: building and strictly reading invitation links over RFC 3986.
#include "vault/VaultInvitationLink.h"

#include <array>
#include <optional>
#include <utility>

#include "common/URIComponents.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"

namespace tallykeep {

namespace {

constexpr std::string_view scheme = "tallykeep";
constexpr std::array<VaultInvitationLink, 2> allLinks { VaultInvitationLink::invite,
    VaultInvitationLink::iCloudInvite };

bool isAlpha(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool isHexDigit(char character)
{
    return isDigit(character) || (character >= 'A' && character <= 'F')
        || (character >= 'a' && character <= 'f');
}

bool isUnreserved(char character)
{
    return isAlpha(character) || isDigit(character) || character == '-' || character == '.'
        || character == '_' || character == '~';
}

bool isSubDelimiter(char character)
{
    return std::string_view("!$&'()*+,;=").find(character) != std::string_view::npos;
}

// RFC 3986 fragment characters, apart from percent-encoded octets.
bool isFragmentCharacter(char character)
{
    return isUnreserved(character) || isSubDelimiter(character) || character == ':'
        || character == '@' || character == '/' || character == '?';
}

// RFC 3986 reg-name characters, apart from percent-encoded octets.
bool isRegNameCharacter(char character)
{
    return isUnreserved(character) || isSubDelimiter(character);
}

// Every character passes the test or starts a "%" followed by two hexadecimal digits.
template <class Test> bool isEncodedWith(std::string_view text, Test isAllowed)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%') {
            if (index + 2 >= text.size() || !isHexDigit(text[index + 1])
                || !isHexDigit(text[index + 2]))
                return false;
            index += 2;
        } else if (!isAllowed(text[index])) {
            return false;
        }
    }
    return true;
}

std::string asciiLowercased(std::string_view text)
{
    std::string lower(text);
    for (char& character : lower) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return lower;
}

std::optional<VaultInvitationLink> linkForHost(std::string_view host)
{
    const std::string lower = asciiLowercased(host);
    for (VaultInvitationLink link : allLinks) {
        if (rawValue(link) == lower)
            return link;
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(VaultInvitationLink link)
{
    switch (link) {
    case VaultInvitationLink::invite:
        return "invite";
    case VaultInvitationLink::iCloudInvite:
        return "icloud-invite";
    }
    return "invite";
}

std::string url(VaultInvitationLink link, std::string_view code)
{
    if (!UnicodeText::isValidUTF8(code))
        throw VaultError(VaultError::Case::invalidInvite);
    static constexpr std::string_view hexDigits = "0123456789ABCDEF";
    std::string text;
    text.reserve(scheme.size() + 20 + code.size() * 3);
    text.append(scheme).append("://").append(rawValue(link)).append("/#");
    for (char character : code) {
        if (isFragmentCharacter(character)) {
            text.push_back(character);
        } else {
            const auto octet = static_cast<unsigned char>(character);
            text.push_back('%');
            text.push_back(hexDigits[octet >> 4]);
            text.push_back(hexDigits[octet & 0x0F]);
        }
    }
    return text;
}

ParsedVaultInvitationLink parseVaultInvitationLink(std::string_view text)
{
    const VaultError invalid(VaultError::Case::invalidInvite);
    if (text.size() > maximumInvitationLinkSize)
        throw invalid;

    // The only link we accept is scheme "://" host "/" "#" fragment, so the text is matched
    // against that form directly instead of being normalised first: a generic URL reader would
    // hide an empty query, an empty port or a path spelled "%2F".
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos)
        throw invalid;
    const std::string_view beforeFragment = text.substr(0, hash);
    const std::string_view fragment = text.substr(hash + 1);

    const std::size_t colon = beforeFragment.find(':');
    if (colon == std::string_view::npos)
        throw invalid;
    if (asciiLowercased(beforeFragment.substr(0, colon)) != scheme)
        throw invalid;
    const std::string_view hierarchy = beforeFragment.substr(colon + 1);
    if (hierarchy.size() < 3 || !hierarchy.starts_with("//") || !hierarchy.ends_with('/'))
        throw invalid;
    // Anything between "//" and the one "/" must be a bare host: a second "/", "?", "@" or ":"
    // is not a reg-name character, so a longer path, a query, user information and a port all
    // fail here.
    const std::string_view encodedHost = hierarchy.substr(2, hierarchy.size() - 3);
    if (!isEncodedWith(encodedHost, isRegNameCharacter))
        throw invalid;
    if (!isEncodedWith(fragment, isFragmentCharacter))
        throw invalid;

    const std::optional<std::string> host = percentDecoded(encodedHost);
    if (!host)
        throw invalid;
    const std::optional<VaultInvitationLink> route = linkForHost(*host);
    if (!route)
        throw invalid;

    std::optional<std::string> code = percentDecoded(fragment);
    if (!code || code->empty())
        throw invalid;
    return { *route, std::move(*code) };
}

} // namespace tallykeep
