// GoogleLoopbackSignIn: Google sign-in on Linux, the OAuth 2.0 authorization-code flow for
// installed apps in the user's own browser. The app opens Google's authorization page with a
// PKCE challenge (S256) and a random state, receives the redirect on 127.0.0.1 on a port of the
// system's choosing (LoopbackRedirectListener, which takes the one redirect with our state and
// answers the browser with a page of our own), and exchanges the code for the user's ID token.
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
    static constexpr std::string_view scope = "openid email";

    // transport exchanges the code; clock times the wait for the browser and must outlive this.
    GoogleLoopbackSignIn(GoogleOAuthEndpoints endpoints, std::shared_ptr<HTTPSTransport> transport,
        BrowserOpener openBrowser, const Clock* clock = nullptr);

    // Throws VaultError.signInUnavailable (no usable endpoint, no browser),
    // VaultError.signInFailed (refused in the browser, no answer in time, a bad token reply),
    // transport errors, and OperationCancelled. The server client id has no counterpart in this
    // flow and is not sent.
    QCoro::Task<std::string> idToken(std::string clientID,
        std::optional<std::string> serverClientID, CancellationToken cancellation) override;

private:
    GoogleOAuthEndpoints m_endpoints;
    std::shared_ptr<HTTPSTransport> m_transport;
    BrowserOpener m_openBrowser;
    const Clock* m_clock;
};

} // namespace tallykeep
