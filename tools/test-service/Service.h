// Service: what every interface of the test service shares: the state, the faults and counts,
// the service's clock and settings, the bearer check, and the stand-in identity tokens that its
// fake Google and fake Apple sign and its identity platform accepts. Each interface adds its
// routes from a source file of its own (IdentityPlatformRoutes, GoogleOAuthRoutes,
// SnapshotRoutes, ManagedVaultRoutes, ControlRoutes), so that further interfaces are new files on
// the same helpers.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Faults.h"
#include "ManagedVaults.h"
#include "ServiceState.h"
#include "ServiceSupport.h"

namespace testservice {

class Service {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    enum class Rotation {
        // A new refresh token per refresh; the old one keeps working.
        rotate,
        // A new refresh token per refresh; the old one is refused from then on.
        rotateInvalidate,
        // The same refresh token comes back.
        same,
    };

    static constexpr const char* googleIssuer = "https://accounts.google.com";
    static constexpr const char* appleIssuer = "https://appleid.apple.com";
    static constexpr const char* redirectTarget = "/redirect-target";

    Service(ServiceState& state, std::string apiKey);

    ServiceState& state;
    Faults faults;
    ServiceClock clock;
    ManagedVaults managedVaults { state, clock };
    const std::string apiKey;
    // Required in the "X-Control-Key" header of every control request.
    const std::string controlKey = randomToken(24);
    // "https://127.0.0.1:<port>", set once the port is known.
    std::string origin;
    std::atomic<int> idTokenLifetime = 3600;
    std::atomic<Rotation> rotation = Rotation::rotate;
    // The server's TLS context, set before it listens: its counters tell the tests how many
    // handshakes resumed an earlier session.
    SSL_CTX* tls = nullptr;

    // Runs the handler under the faults set for this method and path, after counting it.
    void serve(
        const httplib::Request& request, httplib::Response& response, const Handler& handler);
    // The uid of the request's bearer ID token, or none after answering 401.
    std::optional<std::string> bearerUID(
        const httplib::Request& request, httplib::Response& response);

    // A stand-in identity token: base64url JSON header and claims, and an HMAC-SHA256 over
    // both under the service's own key.
    std::string signIdentityToken(const std::string& issuer, const std::string& audience,
        const std::string& subject, const std::optional<std::string>& nonce);
    // The claims of a token this service signed that has not expired; none otherwise.
    std::optional<nlohmann::json> verifyIdentityToken(const std::string& token);

    // A new ID token of the platform for the uid, valid for idTokenLifetime seconds.
    std::string issueIDToken(const std::string& uid);
};

void addIdentityPlatformRoutes(httplib::Server& server, Service& service);
void addGoogleOAuthRoutes(httplib::Server& server, Service& service);
void addSnapshotRoutes(httplib::Server& server, Service& service);
void addManagedVaultRoutes(httplib::Server& server, Service& service);
void addControlRoutes(httplib::Server& server, Service& service);

} // namespace testservice
