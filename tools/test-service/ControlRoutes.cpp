// The control interface of the tests ("/control/..."), answered only with the key the service
// printed at start ("X-Control-Key"): faults, held requests, request counts and TLS handshakes,
// revoking refresh tokens, moving the service's clock, token settings, and identity tokens of the
// fake Apple and fake Google for tests that skip the browser. "/redirect-target" is where
// injected redirects point; it only counts.
#include "Service.h"

namespace testservice {
namespace {

using Handler = std::function<void(const nlohmann::json&, httplib::Response&)>;

// Wraps a handler with the checks common to all control routes, so a handler runs only with the
// right key and a JSON object. These routes do not pass through service.serve, unlike the redirect
// target below.
void addControl(httplib::Server& server, Service& service, const std::string& name, Handler handler)
{
    server.Post("/control/" + name,
        [&service, handler](const httplib::Request& request, httplib::Response& response) {
            // Checked before the body is parsed, so a caller without the key learns nothing about
            // the body's validity.
            if (!equalInConstantTime(
                    request.get_header_value("X-Control-Key"), service.controlKey)) {
                replyPlatformError(response, 403, "FORBIDDEN");
                return;
            }
            // An empty body counts as {}, so release, status and reset can be posted without one.
            // With exceptions turned off, malformed JSON yields a discarded value, which is not an
            // object and gets the same 400 as an array or a number.
            const auto body = request.body.empty()
                ? nlohmann::json::object()
                : nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_object()) {
                replyPlatformError(response, 400, "INVALID_CONTROL");
                return;
            }
            // Handlers read fields with at() and get() and do not check them first: a missing key
            // or a wrong type throws, and this turns it into a 400.
            try {
                handler(body, response);
            } catch (const nlohmann::json::exception&) {
                replyPlatformError(response, 400, "INVALID_CONTROL");
            }
        });
}

const std::map<std::string, Service::Rotation> rotations = {
    { "rotate", Service::Rotation::rotate },
    { "rotate-invalidate", Service::Rotation::rotateInvalidate },
    { "same", Service::Rotation::same },
};

} // namespace

void addControlRoutes(httplib::Server& server, Service& service)
{
    // A shape or action that parse refuses answers INVALID_FAULT. A status or times of the wrong
    // type throws inside parse instead and comes back as INVALID_CONTROL.
    addControl(server, service, "fault", [&service](const auto& body, auto& response) {
        const auto fault = Faults::parse(body);
        if (!fault) {
            replyPlatformError(response, 400, "INVALID_FAULT");
            return;
        }
        service.faults.add(*fault);
        replyJSON(response, 200, nlohmann::json::object());
    });
    // Frees the requests held now; pending faults and counts stay, unlike with reset.
    addControl(server, service, "release", [&service](const auto&, auto& response) {
        service.faults.releaseAll();
        replyJSON(response, 200, nlohmann::json::object());
    });
    // "held" lets a test wait until its request is really blocked before it acts. held and counts
    // each take the lock separately, so they are not one snapshot.
    addControl(server, service, "status", [&service](const auto&, auto& response) {
        // Counted by OpenSSL since the start: full handshakes and resumed sessions alike, and
        // those that resumed one.
        const nlohmann::json tls = { { "handshakes", SSL_CTX_sess_accept_good(service.tls) },
            { "resumed", SSL_CTX_sess_hits(service.tls) } };
        replyJSON(response, 200,
            { { "held", service.faults.held() }, { "counts", service.faults.counts() },
                { "tls", tls } });
    });
    // Clears faults, counts and held requests only; the clock, token settings and revoked tokens
    // stay as they are.
    addControl(server, service, "reset", [&service](const auto&, auto& response) {
        service.faults.reset();
        replyJSON(response, 200, nlohmann::json::object());
    });
    addControl(server, service, "revoke", [&service](const auto& body, auto& response) {
        const std::string message = body.at("message").template get<std::string>();
        // "uid" wins when both keys are present, and "refresh_token" is then not read. Without
        // "uid" it is required, as "message" is in both cases.
        const bool revoked = body.contains("uid")
            ? service.state.revokeRefreshTokensOf(
                body.at("uid").template get<std::string>(), message)
            : service.state.revokeRefreshToken(
                body.at("refresh_token").template get<std::string>(), message);
        replyJSON(response, revoked ? 200 : 404, nlohmann::json::object());
    });
    addControl(server, service, "clock", [&service](const auto& body, auto& response) {
        // The step is relative to the service's present time. For example, an OAuth code expires
        // at its issue time plus 600 and is refused once that is no longer later than now, so
        // advancing by 600 makes an unused code invalid.
        service.clock.advance(body.at("advance").template get<std::int64_t>());
        replyJSON(response, 200, { { "now", service.clock.now() } });
    });
    addControl(server, service, "config", [&service](const auto& body, auto& response) {
        // Both keys are optional, and an absent one leaves its setting unchanged.
        if (body.contains("id_token_lifetime")) {
            service.idTokenLifetime = body.at("id_token_lifetime").template get<int>();
        }
        if (body.contains("refresh_rotation")) {
            const auto rotation
                = rotations.find(body.at("refresh_rotation").template get<std::string>());
            if (rotation == rotations.end()) {
                replyPlatformError(response, 400, "INVALID_CONTROL");
                return;
            }
            service.rotation = rotation->second;
        }
        replyJSON(response, 200, nlohmann::json::object());
    });
    // Any provider other than "apple" gets the Google issuer. The nonce is passed on only if the
    // body has one, while "subject" is required and the audience falls back to "test-client".
    addControl(server, service, "identity-token", [&service](const auto& body, auto& response) {
        const std::string provider = body.at("provider").template get<std::string>();
        std::optional<std::string> nonce;
        if (body.contains("nonce")) {
            nonce = body.at("nonce").template get<std::string>();
        }
        const std::string token = service.signIdentityToken(
            provider == "apple" ? Service::appleIssuer : Service::googleIssuer,
            body.value("audience", "test-client"), body.at("subject").template get<std::string>(),
            nonce);
        replyJSON(response, 200, { { "id_token", token } });
    });

    // Goes through service.serve like the OAuth routes, and answers an empty object. It is
    // registered for three methods so that a redirected request arrives whether the client keeps
    // its method or switches to GET.
    const auto target = [&service](const httplib::Request& request, httplib::Response& response) {
        service.serve(request, response,
            [](const auto&, auto& out) { replyJSON(out, 200, nlohmann::json::object()); });
    };
    server.Get(Service::redirectTarget, target);
    server.Post(Service::redirectTarget, target);
    server.Put(Service::redirectTarget, target);
}

} // namespace testservice
