// The identity platform's two requests: sign-in with an identity provider's token
// ("/v1/accounts:signInWithIdp") and the refresh of the ID token ("/v1/token"). It accepts the
// identity tokens its own fake Google and fake Apple signed, maps each subject to one stable
// uid, issues ID tokens of the configured lifetime and refresh tokens that rotate as the control
// interface chooses, and answers a revoked refresh token with the message it was revoked with.
#include "Service.h"

namespace testservice {
namespace {

// Both handlers call this before they look at the body, so a request with a missing or wrong key
// learns nothing about its other fields.
bool hasValidKey(const httplib::Request& request, const Service& service)
{
    return request.has_param("key") && request.get_param_value("key") == service.apiKey;
}

void signInWithIdp(const httplib::Request& request, httplib::Response& response, Service& service)
{
    if (!hasValidKey(request, service)) {
        replyPlatformError(response, 400, "API key not valid. Please pass a valid API key.");
        return;
    }
    // The third argument turns exceptions off. Malformed text then gives a discarded value, which
    // is not an object and fails the next test.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // The order matters: each get runs only after the type test before it. A returnSecureToken
    // that is missing, or is the string "true", differs from the boolean and is refused too.
    if (!body.is_object() || !body.contains("postBody") || !body["postBody"].is_string()
        || !body.contains("requestUri") || !body["requestUri"].is_string()
        || !body["requestUri"].get<std::string>().starts_with("https://")
        || body.value("returnSecureToken", nlohmann::json()) != true) {
        replyPlatformError(response, 400, "INVALID_REQUEST");
        return;
    }
    // The provider's fields are a form-encoded text inside the JSON body, so they need a second
    // parse.
    auto fields = formFields(body["postBody"].get<std::string>());
    const std::string provider = fields["providerId"];
    const auto claims = service.verifyIdentityToken(fields["id_token"]);
    const char* issuer = provider == "google.com" ? Service::googleIssuer
        : provider == "apple.com"                 ? Service::appleIssuer
                                                  : nullptr;
    // The issuer must belong to the named provider: a Google-issued token sent with "apple.com" is
    // refused here. The two tests in front keep a null issuer and absent claims out of the
    // comparison.
    if (issuer == nullptr || !claims || claims->at("iss") != issuer) {
        replyPlatformError(response, 400, "INVALID_IDP_RESPONSE");
        return;
    }
    // An Apple token carries the digest of the nonce that comes raw with it.
    if (provider == "apple.com"
        && (fields["nonce"].empty()
            || claims->value("nonce", "") != hex(sha256(fields["nonce"])))) {
        replyPlatformError(response, 400, "MISSING_OR_INVALID_NONCE");
        return;
    }
    // The at and get calls throw unless the token carries a "sub" claim that is a string.
    const std::string uid = service.state.uidFor(provider, claims->at("sub").get<std::string>());
    const std::string refreshToken = "rt." + randomToken(32);
    // The token is stored before the reply names it, so that refresh can find it later.
    service.state.addRefreshToken(refreshToken, uid);
    replyJSON(response, 200,
        { { "kind", "identitytoolkit#VerifyAssertionResponse" }, { "providerId", provider },
            { "localId", uid }, { "idToken", service.issueIDToken(uid) },
            { "refreshToken", refreshToken },
            { "expiresIn", std::to_string(service.idTokenLifetime.load()) } });
}

// Unlike sign-in, this request carries its fields as a form, not as JSON.
void refresh(const httplib::Request& request, httplib::Response& response, Service& service)
{
    if (!hasValidKey(request, service)) {
        replyPlatformError(response, 400, "API key not valid. Please pass a valid API key.");
        return;
    }
    auto fields = formFields(request.body);
    if (fields["grant_type"] != "refresh_token") {
        replyPlatformError(response, 400, "INVALID_GRANT_TYPE");
        return;
    }
    const std::string presented = fields["refresh_token"];
    const auto stored = service.state.refreshToken(presented);
    // This test comes before the revocation message, so a token that is both invalidated and
    // revoked answers INVALID_REFRESH_TOKEN.
    if (!stored || !stored->valid) {
        replyPlatformError(response, 400, "INVALID_REFRESH_TOKEN");
        return;
    }
    if (stored->revokedMessage) {
        replyPlatformError(response, 400, *stored->revokedMessage);
        return;
    }
    std::string next = presented;
    // With "same" the client gets back the token it sent. Any other setting issues a new one, and
    // only rotateInvalidate also ends the old one.
    if (service.rotation != Service::Rotation::same) {
        next = "rt." + randomToken(32);
        // The successor is stored before the presented token is invalidated, and it belongs to the
        // same uid.
        service.state.addRefreshToken(next, stored->uid);
        if (service.rotation == Service::Rotation::rotateInvalidate) {
            service.state.invalidateRefreshToken(presented);
        }
    }
    // One token is issued and sent under both names, so access_token and id_token are equal.
    const std::string idToken = service.issueIDToken(stored->uid);
    replyJSON(response, 200,
        { { "access_token", idToken },
            { "expires_in", std::to_string(service.idTokenLifetime.load()) },
            { "token_type", "Bearer" }, { "refresh_token", next }, { "id_token", idToken },
            { "user_id", stored->uid }, { "project_id", "tallykeep-test" } });
}

} // namespace

// The handlers hold the service by reference, so it must live as long as the server can call them.
void addIdentityPlatformRoutes(httplib::Server& server, Service& service)
{
    server.Post("/v1/accounts:signInWithIdp",
        [&service](const httplib::Request& request, httplib::Response& response) {
            service.serve(request, response,
                [&service](const auto& in, auto& out) { signInWithIdp(in, out, service); });
        });
    server.Post(
        "/v1/token", [&service](const httplib::Request& request, httplib::Response& response) {
            service.serve(request, response,
                [&service](const auto& in, auto& out) { refresh(in, out, service); });
        });
}

} // namespace testservice
