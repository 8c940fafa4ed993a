// URIComponents: an RFC 3986 reading of a URI reference into its components, as the link readers
// need them: the scheme, user information and port as written, the host percent-decoded, the path
// still percent-encoded, and the query as a list of percent-decoded items ("+" stays "+"). Parsing
// is strict: a character that RFC 3986 does not allow in its component, or a "%" not followed by
// two hexadecimal digits, gives no result. A host, query name or query value whose escapes do not
// decode to UTF-8 is kept as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallykeep {

struct URIQueryItem {
    std::string name;
    // Absent when the item has no "=".
    std::optional<std::string> value;

    bool operator==(const URIQueryItem&) const = default;
};

struct URIComponents {
    std::optional<std::string> scheme;
    // As written, without the "@"; absent when the authority has no "@".
    std::optional<std::string> userInfo;
    // Percent-decoded; absent when the URI has no authority or an empty host.
    std::optional<std::string> host;
    // The digits after the host's ":", possibly none; absent without that ":".
    std::optional<std::string> port;
    std::string percentEncodedPath;
    // Absent when there is no "?"; an empty query has no items.
    std::optional<std::vector<URIQueryItem>> queryItems;

    static std::optional<URIComponents> parse(std::string_view text);
};

// Removes percent-encoding; no result when a "%" is not followed by two hexadecimal digits or the
// bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace tallykeep
