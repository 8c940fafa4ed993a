// TransportError: the fixed messages.
#include "transport/TransportError.h"

namespace tallykeep {

// The static message() needs no instance, so it can supply the base class's text before the object
// exists.
TransportError::TransportError(Kind kind)
    : std::runtime_error(message(kind))
    , m_kind(kind)
{
}

// Here the parameter hides the static function of the same name, so what() returns the caller's
// text.
TransportError::TransportError(Kind kind, const std::string& message)
    : std::runtime_error(message)
    , m_kind(kind)
{
}

const char* TransportError::message(Kind kind)
{
    // Without a default label, a compiler can warn when a new kind has no text. An unknown kind
    // leaves the switch for the general message below.
    switch (kind) {
    case Kind::cannotConnect:
        return "Could not connect to the server.";
    case Kind::timedOut:
        return "The request timed out.";
    case Kind::secureConnectionFailed:
        return "A TLS error caused the secure connection to fail.";
    case Kind::connectionLost:
        return "The network connection was lost.";
    case Kind::badServerResponse:
        return "The server returned a bad response.";
    case Kind::unsupportedURL:
        return "The address is not a secure web address.";
    case Kind::extraTrustAnchorsUnusable:
        return "The extra trust anchors file can\u2019t be used.";
    case Kind::unknown:
        break;
    }
    return "An unknown network error occurred.";
}

} // namespace tallykeep
