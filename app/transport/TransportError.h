// TransportError: a request that got no HTTP reply: the connection failed, timed out or was cut
// short, or TLS refused the server. Clients pass it on unchanged; its message is fixed per kind
// and never names the address, a header or a body.
#pragma once

#include <stdexcept>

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
        unknown,
    };

    explicit TransportError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    static const char* message(Kind kind);

private:
    Kind m_kind;
};

} // namespace tallykeep
