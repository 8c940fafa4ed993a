// HTTPSEndpoint: a configured base address of a hosted service, kept as the text it was
// configured with. Every check runs on that raw text: QUrl lower-cases the scheme and decodes
// escapes, so "HTTPS://..." would pass a check made on its normalised form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallykeep {

class HTTPSEndpoint {
public:
    // The text when it is a URI whose scheme is exactly "https" and which has a host.
    static std::optional<HTTPSEndpoint> parse(std::string_view text);
    // As parse, and with nothing but a scheme, a host and an optional port: no user, no path
    // other than "/", no query or fragment. For services whose paths are fixed.
    static std::optional<HTTPSEndpoint> parseOrigin(std::string_view text);

    const std::string& text() const noexcept { return m_text; }

    // The endpoint with its path followed by one "/" and relativePath: "https://h/api" and
    // "https://h/api/" both give "https://h/api/v1/vault", "https://h" gives "https://h/v1/vault".
    // A query or fragment of the endpoint is dropped.
    std::string appending(std::string_view relativePath) const;

    bool operator==(const HTTPSEndpoint&) const = default;

private:
    explicit HTTPSEndpoint(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

// Percent-encodes every byte outside "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_", "~" as "%XX"
// (upper-case hex), for query values and form bodies.
std::string percentEncoded(std::string_view text);

} // namespace tallykeep
