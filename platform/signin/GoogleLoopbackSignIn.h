// GoogleLoopbackSignIn: Google sign-in on Linux, the OAuth 2.0 authorization-code flow for
// installed apps in the user's own browser. The app opens Google's authorization page with a
// PKCE challenge (S256) and a random state, receives the redirect on 127.0.0.1 on a port of the
// system's choosing (LoopbackRedirectListener, which takes the one redirect with our state and
// answers the browser with a page of our own), and exchanges the code for the user's ID token.
// The browser that brought the code waits for the end of the whole sign-in: its page says
// "Signed in" only once the account is signed in (the token's signInEnded), that signing in
// failed when the exchange or the account's sign-in did, and claims nothing for a sign-in that
// was cancelled or replaced. Every sign-in has a listener and a waiting browser of its own, so
// sign-ins that overlap (two sign-in sections, or a new one while an old browser waits) each
// answer only their own browser.
//
// The loopback redirect, rather than the reversed-client-id scheme, because it needs nothing
// registered with the desktop: it works for an app run from its build folder, no second process
// has to hand the redirect over, and it is the redirect Google prescribes for desktop apps.
// PKCE keeps a code seen by another local program useless to it.
#pragma once

#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/GoogleSignInClient.h"

namespace tallykeep {

class Clock;
class HTTPSEndpoint;
class HTTPSTransport;
class InfoDictionary;

struct GoogleOAuthEndpoints {
    static constexpr std::string_view defaultAuthorization
        = "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr std::string_view defaultToken = "https://oauth2.googleapis.com/token";

    std::string authorization { defaultAuthorization };
    std::string token { defaultToken };
    // Google gives installed apps a client secret that is no secret; sent only when configured.
    std::optional<std::string> clientSecret;

    // The defaults, replaced by the Info keys "GoogleOAuthAuthorizationEndpoint",
    // "GoogleOAuthTokenEndpoint" and "GoogleOAuthClientSecret" where present.
    static GoogleOAuthEndpoints fromInfo(const InfoDictionary& info);
};

class GoogleLoopbackSignIn final : public GoogleSignInClient {
public:
    // Opens a URL in the user's browser (QDesktopServices::openUrl in the app, never a shell).
    using BrowserOpener = std::function<bool(const QUrl&)>;

    // How long the browser may take before the flow gives up.
    static constexpr std::chrono::minutes browserTimeout { 5 };
    // How long the browser that brought the code waits to hear how signing in ended; then its
    // page only sends the user back to the app. Longer than the exchange and the account's
    // sign-in can take, each bounded by the transport's deadline.
    static constexpr std::chrono::minutes outcomeTimeout { 3 };
    static constexpr std::string_view scope = "openid email";

    // transport exchanges the code; clock times the waits for the browser and must outlive this
    // and every token it gave.
    GoogleLoopbackSignIn(GoogleOAuthEndpoints endpoints, std::shared_ptr<HTTPSTransport> transport,
        BrowserOpener openBrowser, const Clock* clock = nullptr);

    // Throws VaultError.signInUnavailable (no usable endpoint, no browser),
    // VaultError.signInFailed (refused in the browser, no answer in time, a bad token reply),
    // transport errors, and OperationCancelled. The server client id has no counterpart in this
    // flow and is not sent.
    // The token's signInEnded answers the browser that brought its code.
    QCoro::Task<Token> idToken(std::string clientID, std::optional<std::string> serverClientID,
        CancellationToken cancellation) override;

private:
    // The code and its verifier for the ID token, at the token endpoint.
    QCoro::Task<std::string> exchangeCode(HTTPSEndpoint tokenEndpoint, std::string code,
        std::string redirectURI, std::string clientID, std::string verifier,
        CancellationToken cancellation);

    GoogleOAuthEndpoints m_endpoints;
    std::shared_ptr<HTTPSTransport> m_transport;
    BrowserOpener m_openBrowser;
    const Clock* m_clock;
};

} // namespace tallykeep
