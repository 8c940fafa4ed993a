// GoogleLoopbackSignIn: the browser, the loopback listener and the code exchange.
#include "signin/GoogleLoopbackSignIn.h"

#include <QScopeGuard>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "account/CloudAccount.h"
#include "common/Base64.h"
#include "crypto/SHA256.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "info/InfoDictionary.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "signin/LoopbackRedirectListener.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/HTTPSTransport.h"
#include "transport/HTTPStatus.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// 32 bytes make 43 base64url characters without padding, the shortest verifier PKCE allows.
constexpr std::size_t verifierBytes = 32;
constexpr std::size_t stateBytes = 24;
constexpr auto callbackPath = "/oauth2redirect";

// Only this hash travels through the browser. The verifier itself goes to the token endpoint in
// exchangeCode, which proves that both requests come from the same sign-in. The digest covers the
// verifier's encoded text, not the random bytes behind it.
std::string challengeOf(std::string_view verifier)
{
    return Base64::encodeURL(SHA256::digest(viewOf(verifier)));
}

// What ended the wait for the browser.
struct Callback {
    // More than one field can be set, because an event may still arrive between the end of the
    // wait and unwatch(). idToken therefore checks them in a fixed order: cancelled first, then
    // code.
    std::optional<std::string> code;
    bool refused = false;
    bool timedOut = false;
    bool cancelled = false;
};

using Page = LoopbackRedirectListener::Outcome;

// The browser that brought one sign-in's code, its connection held by that sign-in's listener
// until it is told how signing in ended: once, by the token's signInEnded, or with a page that
// claims nothing when the wait runs out or the token goes untold.
class WaitingBrowser {
public:
    WaitingBrowser(const Clock& clock, std::unique_ptr<LoopbackRedirectListener> listener)
        : m_timer(clock.makeTimer())
        , m_listener(std::move(listener))
    {
        // The timer is also the context object, so the connection that captures this ends with
        // m_timer.
        QObject::connect(
            m_timer.get(), &ClockTimer::timeout, m_timer.get(), [this] { answer(Page::unknown); });
        m_timer->start(GoogleLoopbackSignIn::outcomeTimeout);
    }
    ~WaitingBrowser() { answer(Page::unknown); }
    WaitingBrowser(const WaitingBrowser&) = delete;
    WaitingBrowser& operator=(const WaitingBrowser&) = delete;

    // The first answer wins. It releases the listener, so a later call, such as the destructor's
    // after signInEnded, finds none and sends no second page.
    void answer(Page page)
    {
        m_timer->stop();
        if (m_listener) {
            m_listener->answerBrowser(page);
            m_listener.reset();
        }
    }

private:
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<LoopbackRedirectListener> m_listener;
};

Page pageFor(GoogleSignInClient::Outcome outcome)
{
    switch (outcome) {
    case GoogleSignInClient::Outcome::signedIn:
        return Page::signedIn;
    case GoogleSignInClient::Outcome::failed:
        return Page::failed;
    case GoogleSignInClient::Outcome::cancelled:
        break;
    }
    // Given up or replaced: whether the user is signed in is for the app to show.
    return Page::unknown;
}

} // namespace

// An empty value counts as a missing one and leaves the field as GoogleOAuthEndpoints initialises
// it.
GoogleOAuthEndpoints GoogleOAuthEndpoints::fromInfo(const InfoDictionary& info)
{
    GoogleOAuthEndpoints endpoints;
    if (auto value = info.text(InfoKey::googleOAuthAuthorizationEndpoint);
        value && !value->empty()) {
        endpoints.authorization = std::move(*value);
    }
    if (auto value = info.text(InfoKey::googleOAuthTokenEndpoint); value && !value->empty()) {
        endpoints.token = std::move(*value);
    }
    if (auto value = info.text(InfoKey::googleOAuthClientSecret); value && !value->empty()) {
        endpoints.clientSecret = std::move(*value);
    }
    return endpoints;
}

GoogleLoopbackSignIn::GoogleLoopbackSignIn(GoogleOAuthEndpoints endpoints,
    std::shared_ptr<HTTPSTransport> transport, BrowserOpener openBrowser, const Clock* clock)
    : m_endpoints(std::move(endpoints))
    , m_transport(std::move(transport))
    , m_openBrowser(std::move(openBrowser))
    , m_clock(clock != nullptr ? clock : &Clock::system())
{
}

// Runs in two stages: the browser brings a code to the local listener, then exchangeCode trades it
// for the ID token. Members are used again after the first wait, so this object must live until
// the task ends.
QCoro::Task<GoogleSignInClient::Token> GoogleLoopbackSignIn::idToken(
    std::string clientID, std::optional<std::string> serverClientID, CancellationToken cancellation)
{
    static_cast<void>(serverClientID);
    // The configuration is checked before a port is opened or a browser shown.
    const auto authorization = HTTPSEndpoint::parse(m_endpoints.authorization);
    const auto tokenEndpoint = HTTPSEndpoint::parse(m_endpoints.token);
    if (!authorization || !tokenEndpoint || !m_openBrowser || clientID.empty()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    const std::string verifier = Base64::encodeURL(VaultCipher::randomBytes(verifierBytes));
    const std::string state = Base64::encodeURL(VaultCipher::randomBytes(stateBytes));

    // One latch for the three ways the wait ends; the first one wins. The watchers write to this
    // frame, so none outlives the wait: the listener may outlive the frame.
    CancellationSource settled;
    Callback callback;
    std::vector<QMetaObject::Connection> watchers;
    const auto unwatch = [&watchers] {
        for (const auto& watcher : watchers) {
            QObject::disconnect(watcher);
        }
        watchers.clear();
    };
    // Covers every throw before the explicit unwatch() below. After that call the list is empty
    // and the guard has nothing to do.
    const auto unwatchOnFailure = qScopeGuard(unwatch);
    auto listener = std::make_unique<LoopbackRedirectListener>(
        QString::fromLatin1(callbackPath), QString::fromStdString(state));
    if (!listener->listen()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    // The port is known only once listen() has succeeded. The exchange must repeat exactly this
    // text, because OAuth compares the two redirect URIs.
    const std::string redirectURI
        = "http://127.0.0.1:" + std::to_string(listener->port()) + callbackPath;

    std::string page = authorization->text();
    // An endpoint configured with a query of its own, such as one ending in ?a=1, is continued
    // with & instead of a second question mark.
    page += page.find('?') == std::string::npos ? '?' : '&';
    // The state and the challenge are base64url text, which needs no percent-encoding.
    page += "client_id=" + percentEncoded(clientID) + "&redirect_uri=" + percentEncoded(redirectURI)
        + "&response_type=code&scope=" + percentEncoded(scope) + "&state=" + state
        + "&code_challenge=" + challengeOf(verifier) + "&code_challenge_method=S256";

    const auto settle = [&settled] {
        if (!settled.isCancelled()) {
            settled.cancel();
        }
    };
    watchers.push_back(QObject::connect(listener.get(), &LoopbackRedirectListener::redirected,
        listener.get(), [&callback, settle](const QString& code) {
            if (code.isEmpty()) {
                callback.refused = true;
            } else {
                callback.code = code.toStdString();
            }
            settle();
        }));
    const std::unique_ptr<ClockTimer> timer = m_clock->makeTimer();
    watchers.push_back(
        QObject::connect(timer.get(), &ClockTimer::timeout, listener.get(), [&callback, settle] {
            callback.timedOut = true;
            settle();
        }));
    // A token without a state has no signal to watch, so only the redirect or the timeout can end
    // the wait.
    if (auto* caller = cancellation.state()) {
        watchers.push_back(QObject::connect(
            caller, &CancellationState::cancelled, listener.get(), [&callback, settle] {
                callback.cancelled = true;
                settle();
            }));
    }
    // Checked after connecting, so that a cancellation made before the watcher existed is noticed
    // too, and before any browser opens.
    cancellation.throwIfCancelled();
    if (!m_openBrowser(QUrl(QString::fromStdString(page), QUrl::StrictMode))) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    timer->start(browserTimeout);
    // The wait may already be settled while the browser is being opened. The signal would then
    // have passed, and awaiting it would never resume.
    if (!settled.isCancelled()) {
        co_await qCoro(settled.token().state(), &CancellationState::cancelled);
    }
    timer->stop();
    // From here on no watcher can change callback, so the checks below see its final state.
    unwatch();
    // A code that came in as the wait ended: its browser hears that nothing came of it.
    if (callback.cancelled) {
        listener->answerBrowser(Page::unknown);
        throw OperationCancelled();
    }
    // A refusal and a timeout both end here, as neither leaves a code.
    if (!callback.code) {
        listener->answerBrowser(Page::failed);
        throw VaultError(VaultError::Case::signInFailed);
    }

    // The browser that brought the code waits to hear how this sign-in ends.
    try {
        auto pendingToken = exchangeCode(*tokenEndpoint, *callback.code, redirectURI, clientID,
            verifier, std::move(cancellation));
        std::string text = co_await std::move(pendingToken);
        // The listener is handed over only after the exchange succeeded. Until then the handlers
        // below still own it and answer the browser themselves.
        const auto waiting = std::make_shared<WaitingBrowser>(*m_clock, std::move(listener));
        // The callback shares ownership of the waiting browser. When its last copy goes without
        // being called, the destructor answers with the neutral page.
        Token token { std::move(text),
            [waiting](Outcome outcome) { waiting->answer(pageFor(outcome)); } };
        co_return token;
    } catch (const OperationCancelled&) {
        // Null once the listener has moved into WaitingBrowser, which then answers by itself.
        if (listener) {
            listener->answerBrowser(Page::unknown);
        }
        throw;
    } catch (...) {
        if (listener) {
            listener->answerBrowser(Page::failed);
        }
        throw;
    }
}

// The parameters are taken by value, so that the coroutine's frame owns them across its
// suspension.
QCoro::Task<std::string> GoogleLoopbackSignIn::exchangeCode(HTTPSEndpoint tokenEndpoint,
    std::string code, std::string redirectURI, std::string clientID, std::string verifier,
    CancellationToken cancellation)
{
    SecureString form = CloudAccount::formEncode(
        { { "grant_type", "authorization_code" }, { "code", code }, { "redirect_uri", redirectURI },
            { "client_id", clientID }, { "code_verifier", verifier } });
    // The client secret is sent only when one is configured. It is encoded separately and joined
    // to the form as one more pair.
    if (m_endpoints.clientSecret) {
        const SecureString secret
            = CloudAccount::formEncode({ { "client_secret", *m_endpoints.clientSecret } });
        form += '&';
        form += secret;
    }
    HTTPSRequest request;
    request.method = "POST";
    request.url = tokenEndpoint.text();
    request.content("application/x-www-form-urlencoded", viewOf(form));
    // This local reference keeps the transport alive while the reply is awaited. No member is used
    // after that point.
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    auto pending = transport->send(std::move(request), std::move(cancellation));
    const HTTPSReply reply = co_await std::move(pending);
    // An oversized reply is refused even with status 200, before any parsing.
    if (reply.status != HTTPStatus::ok || reply.oversized) {
        throw VaultError(VaultError::Case::signInFailed);
    }
    try {
        const auto json = Json::parse(reply.text(), HTTPSRequest::defaultMaxReplySize);
        std::string token = Json::requiredText(Json::object(json), "id_token");
        if (token.empty()) {
            throw VaultError(VaultError::Case::signInFailed);
        }
        co_return token;
    } catch (const JsonDecodeError&) {
        throw VaultError(VaultError::Case::signInFailed);
    }
}

} // namespace tallykeep
