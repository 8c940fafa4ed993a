// HTTPSEndpoint: checks on the configured text and joining paths without a URL class.
#include "transport/HTTPSEndpoint.h"

#include "common/URIComponents.h"

namespace tallykeep {
namespace {

// The part of the text after "https://" up to the path, query or fragment.
std::string_view authorityOf(std::string_view text)
{
    const auto rest = text.substr(std::string_view("https://").size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool isUnreserved(unsigned char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '-' || character == '.'
        || character == '_' || character == '~';
}

} // namespace

std::optional<HTTPSEndpoint> HTTPSEndpoint::parse(std::string_view text)
{
    const auto components = URIComponents::parse(text);
    // The scheme as written: "HTTPS" is not "https". A text with a scheme and a host always
    // begins with "https://".
    if (!components || components->scheme != "https" || !components->host
        || components->host->empty()) {
        return std::nullopt;
    }
    return HTTPSEndpoint(std::string(text));
}

std::optional<HTTPSEndpoint> HTTPSEndpoint::parseOrigin(std::string_view text)
{
    auto endpoint = parse(text);
    if (!endpoint) {
        return std::nullopt;
    }
    const auto authority = authorityOf(text);
    const auto rest = text.substr(std::string_view("https://").size() + authority.size());
    if (authority.find('@') != std::string_view::npos || !(rest.empty() || rest == "/")) {
        return std::nullopt;
    }
    return endpoint;
}

std::string HTTPSEndpoint::appending(std::string_view relativePath) const
{
    std::string_view base = m_text;
    base = base.substr(0, base.find_first_of("?#"));
    std::string url(base);
    if (url.size() == std::string_view("https://").size() + authorityOf(m_text).size()
        || url.back() != '/') {
        url += '/';
    }
    url += relativePath;
    return url;
}

std::string percentEncoded(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char raw : text) {
        const auto character = static_cast<unsigned char>(raw);
        if (isUnreserved(character)) {
            encoded += raw;
        } else {
            encoded += '%';
            encoded += hex[character >> 4];
            encoded += hex[character & 0x0F];
        }
    }
    return encoded;
}

} // namespace tallykeep
