// TransportError: a request that got no HTTP reply: the connection failed, timed out or was cut
// short, TLS refused the server, or the configured extra trust anchors could not be used. Clients
// pass it on unchanged; its message is fixed per kind and never names the address, a header or a
// body. Only unusable extra trust anchors say more: their file's path and what is wrong with it,
// which is configuration, not a secret, and the one thing that tells a user where to look.
#pragma once

#include <stdexcept>
#include <string>

namespace tallykeep {

class TransportError : public std::runtime_error {
public:
    enum class Kind {
        cannotConnect,
        timedOut,
        secureConnectionFailed,
        connectionLost,
        badServerResponse,
        // The URL is not an https URL with a host; nothing was sent.
        unsupportedURL,
        // The file of extra trust anchors the configuration names cannot be used; nothing was
        // sent, since without its anchors the intended service would only fail less clearly.
        extraTrustAnchorsUnusable,
        unknown,
    };

    explicit TransportError(Kind kind);
    // The kind with a message of its own, for a failure that names what it is about.
    TransportError(Kind kind, const std::string& message);

    Kind kind() const noexcept { return m_kind; }
    static const char* message(Kind kind);

private:
    Kind m_kind;
};

} // namespace tallykeep
