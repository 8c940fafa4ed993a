// A stand-in of Google's OAuth 2.0 service for installed apps: the authorization page
// ("/o/oauth2/v2/auth"), which at once signs in the subject the caller names (the "subject"
// parameter, a test playing the browser; "test-user" otherwise) and redirects to the app's
// loopback address with a code and the app's state, and the token endpoint ("/token"), which
// trades a code for an ID token only with the PKCE verifier of its challenge.
#include "Service.h"

namespace testservice {
namespace {

constexpr std::int64_t codeLifetime = 600;

bool isLoopbackRedirect(const std::string& uri)
{
    return uri.starts_with("http://127.0.0.1:") || uri.starts_with("http://localhost:");
}

void authorize(const httplib::Request& request, httplib::Response& response, Service& service)
{
    const auto parameter = [&request](const char* name) {
        return request.has_param(name) ? request.get_param_value(name) : std::string();
    };
    const std::string redirectURI = parameter("redirect_uri");
    const std::string challenge = parameter("code_challenge");
    if (parameter("client_id").empty() || !isLoopbackRedirect(redirectURI)
        || parameter("response_type") != "code" || parameter("state").empty()
        || parameter("code_challenge_method") != "S256" || !fromBase64URL(challenge)
        || fromBase64URL(challenge)->size() != 32) {
        response.status = 400;
        response.set_content("invalid_request", "text/plain");
        return;
    }
    const char separator = redirectURI.find('?') == std::string::npos ? '?' : '&';
    if (parameter("deny") == "1") {
        response.set_redirect(redirectURI + separator
            + "error=access_denied&state=" + percentEncode(parameter("state")));
        return;
    }
    const std::string subject = parameter("subject").empty() ? "test-user" : parameter("subject");
    const std::string code = "code." + randomToken(24);
    service.state.addCode(code,
        { parameter("client_id"), redirectURI, challenge, subject,
            service.clock.now() + codeLifetime });
    response.set_redirect(redirectURI + separator + "code=" + percentEncode(code)
        + "&state=" + percentEncode(parameter("state")));
}

void exchange(const httplib::Request& request, httplib::Response& response, Service& service)
{
    auto fields = formFields(request.body);
    const auto code = fields["grant_type"] == "authorization_code"
        ? service.state.takeCode(fields["code"])
        : std::nullopt;
    if (!code || code->expiresAt <= service.clock.now() || code->clientID != fields["client_id"]
        || code->redirectURI != fields["redirect_uri"]
        || !equalInConstantTime(base64URL(sha256(fields["code_verifier"])), code->challenge)) {
        replyJSON(response, 400, { { "error", "invalid_grant" } });
        return;
    }
    replyJSON(response, 200,
        { { "access_token", "ya29." + randomToken(24) }, { "expires_in", 3599 },
            { "scope", "openid email" }, { "token_type", "Bearer" },
            { "id_token",
                service.signIdentityToken(
                    Service::googleIssuer, code->clientID, code->subject, std::nullopt) } });
}

} // namespace

void addGoogleOAuthRoutes(httplib::Server& server, Service& service)
{
    server.Get("/o/oauth2/v2/auth",
        [&service](const httplib::Request& request, httplib::Response& response) {
            service.serve(request, response,
                [&service](const auto& in, auto& out) { authorize(in, out, service); });
        });
    server.Post("/token", [&service](const httplib::Request& request, httplib::Response& response) {
        service.serve(request, response,
            [&service](const auto& in, auto& out) { exchange(in, out, service); });
    });
}

} // namespace testservice
