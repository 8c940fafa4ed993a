// CloudAccount: sign-in, the shared refresh, sign-out and the session saved in the keychain.
#include "account/CloudAccount.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

#include "account/CloudAccountRefresh.h"
#include "common/Base64.h"
#include "common/Hex.h"
#include "crypto/SHA256.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "storage/LocalKeychain.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/HTTPSTransport.h"
#include "transport/HTTPStatus.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Exchanges identity tokens for sessions over HTTPS and keeps the current session in memory and in
// the keychain. signIn and authorizedSession are coroutines that note m_generation, suspend until
// a reply or shared refresh ends, and change the session only if the account still exists and the
// generation is the same. A new refresh token goes through remember before setSession publishes
// the session. The refresh runs in static coroutines that hold their own copies and report through
// a CloudAccountRefresh, which the callers of authorizedSession await. signOut and a new signIn
// raise the generation and drop that refresh, so late results are discarded.
constexpr std::string_view signInPath = "v1/accounts:signInWithIdp";
constexpr std::string_view tokenPath = "v1/token";
// Far enough for any real lifetime, near enough that adding it to a date cannot overflow.
constexpr double longestLifetime = 100.0 * 365 * 24 * 3600;

// The platform's URL for the path, or VaultError.signInUnavailable when none can be formed.
std::string platformURL(
    const std::string& base, std::string_view path, const CloudAccountConfiguration& config)
{
    const auto endpoint = HTTPSEndpoint::parseOrigin(base);
    if (!endpoint) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    std::string url = endpoint->appending(path) + "?key=" + percentEncoded(config.apiKey);
    // The finished URL must pass both parsers, so a base address or key that yields a malformed
    // one fails here, before a request exists.
    if (!HTTPSEndpoint::parse(url)
        || !QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    return url;
}

HTTPSRequest platformRequest(std::string url, const CloudAccountConfiguration& config,
    std::string_view contentType, ByteView body)
{
    HTTPSRequest request;
    request.method = "POST";
    request.url = std::move(url);
    if (config.bundleIdentifier) {
        request.header("X-Ios-Bundle-Identifier", *config.bundleIdentifier);
    }
    request.content(contentType, body);
    return request;
}

std::chrono::system_clock::time_point expiryAfter(const Clock& clock, double seconds)
{
    // Where the clock counts nanoseconds, the cap is about 3.15e18; added to some 1.8e18 since
    // 1970 it stays below the signed 64-bit limit of 9.22e18.
    const std::chrono::duration<double> lifetime(std::min(seconds, longestLifetime));
    return clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(lifetime);
}

std::optional<double> validLifetime(std::string_view text)
{
    return cloudAccountLifetime(text);
}

// A reply body the decoders may read: an oversized one is as undecodable as broken JSON.
std::string_view decodableText(const HTTPSReply& reply)
{
    if (reply.oversized) {
        // In the badRequest branch of refreshedSession this becomes signInFailed; after an ok
        // status it reaches the caller as it is.
        throw JsonDecodeError();
    }
    return reply.text();
}

std::string hexDigest(std::string_view text)
{
    return Hex::encode(SHA256::digest(viewOf(text)));
}

} // namespace

// A null clock means the system clock. restore comes last because it reads the configuration and
// the keychain reference.
CloudAccount::CloudAccount(std::optional<Configuration> config, LocalKeychain& keychain,
    std::shared_ptr<HTTPSTransport> transport, const Clock* clock, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_keychain(keychain)
    , m_transport(std::move(transport))
    , m_clock(clock != nullptr ? clock : &Clock::system())
{
    restore();
}

// Callers still waiting for the refresh resume later, find their QPointer null and throw
// OperationCancelled without touching a member.
CloudAccount::~CloudAccount()
{
    dropRefresh();
}

// Assigns m_session without sessionChanged, since only the constructor calls it and nobody can be
// connected yet. An item lacking the user id or the refresh token is treated as no session,
// because neither can be recovered by a refresh.
void CloudAccount::restore()
{
    if (!m_config) {
        return;
    }
    try {
        const auto item = m_keychain.read(m_config->keychainAccount());
        if (!item) {
            return;
        }
        auto saved = SavedSession::decode(textOf(*item));
        if (saved.uid.empty() || saved.refreshToken.empty()) {
            return;
        }
        // An empty ID token that expired long ago: the first authorizedSession refreshes.
        m_session = Session { std::move(saved.uid), {}, std::move(saved.refreshToken),
            std::chrono::system_clock::time_point {} };
    } catch (...) {
        // A keyring that cannot be read or an item that is not ours: signed out, silently.
    }
}

// Requires m_config, which is dereferenced unchecked. The ID token and its expiry are not saved,
// which is why a restored session has to refresh first.
void CloudAccount::remember(const Session& session)
{
    const SecureString saved = SavedSession { session.uid, session.refreshToken }.encode();
    m_keychain.save(viewOf(saved), m_config->keychainAccount());
}

// The comparison keeps several waiters that publish the same refreshed session from emitting more
// than once. The signal follows the assignment, so slots read the new value.
void CloudAccount::setSession(std::optional<Session> value)
{
    if (m_session != value) {
        m_session = std::move(value);
        emit sessionChanged();
    }
}

// Releases only the account's hold: runRefresh and the waiters have shared pointers of their own,
// so the object outlives this call. Clearing m_refreshID makes the waiters' later id comparison
// fail, which protects a newer refresh from being forgotten.
void CloudAccount::dropRefresh()
{
    if (m_refreshTask && m_refreshTask->task) {
        m_refreshTask->task->cancel();
    }
    m_refreshTask.reset();
    m_refreshID.reset();
}

QCoro::Task<void> CloudAccount::signIn(Provider provider, std::string idToken,
    std::optional<std::string> nonce, CancellationToken caller)
{
    if (!m_config || !m_transport || idToken.empty()) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    if (provider == Provider::apple && (!nonce || nonce->empty())) {
        throw VaultError(VaultError::Case::signInFailed);
    }
    // Raised before sending, so the latest attempt wins whatever the order of replies. If attempt
    // A notes 5 and attempt B then notes 6, A's reply finds 6 != 5 and throws OperationCancelled.
    // Calls rejected by the checks above leave the running work alone.
    const std::int64_t generation = ++m_generation;
    dropRefresh();

    const Configuration config = *m_config;
    const std::string url = platformURL(config.signInEndpoint, signInPath, config);
    const std::string_view providerID
        = provider == Provider::google ? config.googleProviderID : config.appleProviderID;
    const SecureString postBody = nonce
        ? formEncode({ { "providerId", providerID }, { "id_token", idToken }, { "nonce", *nonce } })
        : formEncode({ { "providerId", providerID }, { "id_token", idToken } });
    // The provider's proof travels as a form string inside the JSON, for example a postBody
    // starting with "providerId=google.com&id_token=".
    const SecureString body = Json::writeSecure(
        nlohmann::json { { "postBody", std::string(postBody.begin(), postBody.end()) },
            { "requestUri", config.origin }, { "returnSecureToken", true } });

    // The account may be destroyed during the co_await, so the clock and the transport are taken
    // into locals and self tells whether members may still be read.
    const QPointer<CloudAccount> self(this);
    const Clock* const clock = m_clock;
    const std::shared_ptr<HTTPSTransport> transport = m_transport;
    HTTPSRequest request = platformRequest(url, config, "application/json", viewOf(body));
    auto pending = transport->send(std::move(request), caller);
    const HTTPSReply reply = co_await std::move(pending);
    if (reply.status != HTTPStatus::ok) {
        throw VaultError(VaultError::Case::signInFailed);
    }
    SignInResponse response
        = SignInResponse::decode(decodableText(reply), HTTPSRequest::defaultMaxReplySize);
    const auto lifetime = validLifetime(response.expiresIn);
    if (response.localId.empty() || response.idToken.empty() || response.refreshToken.empty()
        || !lifetime) {
        throw VaultError(VaultError::Case::signInFailed);
    }
    Session session { std::move(response.localId), std::move(response.idToken),
        std::move(response.refreshToken), expiryAfter(*clock, *lifetime) };
    // The order matters: self is tested first, so m_generation is not read through a destroyed
    // account.
    if (!self || m_generation != generation || caller.isCancelled()) {
        throw OperationCancelled();
    }
    // Saving comes first: if the keychain throws, nothing is published and the previous session
    // stays in place.
    remember(session);
    setSession(std::move(session));
}

QCoro::Task<CloudAccount::Session> CloudAccount::authorizedSession()
{
    return authorizedSession(CancellationToken());
}

QCoro::Task<CloudAccount::Session> CloudAccount::authorizedSession(CancellationToken caller)
{
    if (!m_config || !m_session) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    // With a lifetime of 3600 seconds the token is handed out as it is for the first 3540; at
    // exactly 60 seconds left the comparison is false and a refresh starts.
    if (m_session->expiresAt > m_clock->now() + refreshMargin) {
        co_return Session(*m_session);
    }
    const std::int64_t generation = m_generation;
    const Session remembered = *m_session;
    // Only the first caller starts a refresh; those arriving before it is forgotten join it. It
    // gets its own cancellation token, not the caller's, so one caller giving up does not stop it.
    if (!m_refreshTask || !m_refreshID) {
        m_refreshTask = std::make_shared<CloudAccountRefresh>();
        m_refreshID = Uuid::random();
        m_refreshTask->task = TaskHandle::start(
            &CloudAccount::runRefresh, m_refreshTask, *m_config, remembered, m_transport, m_clock);
    }
    // Held locally because dropRefresh may release the account's pointer while this coroutine is
    // suspended. The id later shows whether m_refreshTask is still the refresh awaited here.
    const std::shared_ptr<CloudAccountRefresh> refresh = m_refreshTask;
    const Uuid refreshID = *m_refreshID;

    const QPointer<CloudAccount> self(this);
    std::optional<Session> refreshed;
    // The failure is kept rather than handled in the catch, so that the checks and the forgetting
    // below run for both outcomes.
    std::exception_ptr failure;
    try {
        refreshed = co_await refresh->outcome();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw OperationCancelled();
    }
    // The first waiter to resume forgets the refresh; one already dropped by a sign-in or a
    // sign-out is not touched.
    if (m_refreshID == refreshID) {
        m_refreshTask.reset();
        m_refreshID.reset();
    }
    if (refreshed) {
        if (m_generation != generation || caller.isCancelled()) {
            throw OperationCancelled();
        }
        // The user id was checked to be the same, so without a new refresh token the saved item
        // would not change and the keychain write is skipped.
        if (refreshed->refreshToken != remembered.refreshToken) {
            remember(*refreshed);
        }
        setSession(*refreshed);
        co_return Session(*refreshed);
    }
    try {
        // Only Revoked is handled here. Other failures pass to the caller unchanged and leave the
        // session, so a later call can try again.
        std::rethrow_exception(failure);
    } catch (const CloudAccountRefresh::Revoked&) {
        // With two waiters on a revoked token, the first signs out and raises the generation; the
        // second then ends here with OperationCancelled instead of signing out again.
        if (m_generation != generation) {
            throw OperationCancelled();
        }
        signOut();
        throw VaultError(VaultError::Case::signInRequired);
    }
}

// Turns both a result and an exception into a recorded outcome, so the waiters are woken either
// way. The by-value refresh pointer keeps that object alive until then.
QCoro::Task<void> CloudAccount::runRefresh(CancellationToken cancellation,
    std::shared_ptr<CloudAccountRefresh> refresh, Configuration config, Session session,
    std::shared_ptr<HTTPSTransport> transport, const Clock* clock)
{
    try {
        auto pending = refreshedSession(std::move(config), std::move(session), std::move(transport),
            clock, std::move(cancellation));
        Session refreshed = co_await std::move(pending);
        refresh->succeed(std::move(refreshed));
    } catch (...) {
        refresh->fail(std::current_exception());
    }
}

QCoro::Task<CloudAccount::Session> CloudAccount::refreshedSession(Configuration config,
    Session session, std::shared_ptr<HTTPSTransport> transport, const Clock* clock,
    CancellationToken cancellation)
{
    if (!transport) {
        throw VaultError(VaultError::Case::signInUnavailable);
    }
    const std::string url = platformURL(config.tokenEndpoint, tokenPath, config);
    const SecureString body = formEncode(
        { { "grant_type", "refresh_token" }, { "refresh_token", session.refreshToken } });
    HTTPSRequest request
        = platformRequest(url, config, "application/x-www-form-urlencoded", viewOf(body));
    auto pending = transport->send(std::move(request), std::move(cancellation));
    const HTTPSReply reply = co_await std::move(pending);

    if (reply.status == HTTPStatus::ok) {
        RefreshResponse response
            = RefreshResponse::decode(decodableText(reply), HTTPSRequest::defaultMaxReplySize);
        const auto lifetime = validLifetime(response.expiresIn);
        // A reply for another user id is refused, since accepting it would switch the account
        // underneath the vault models.
        if (response.userId != session.uid || response.userId.empty() || response.idToken.empty()
            || response.refreshToken.empty() || !lifetime) {
            throw VaultError(VaultError::Case::signInFailed);
        }
        co_return Session { std::move(response.userId), std::move(response.idToken),
            std::move(response.refreshToken), expiryAfter(*clock, *lifetime) };
    }
    // Only this status can mean revocation. "USER_DISABLED" throws Revoked and leads to a
    // sign-out; an unlisted message or any other status is signInFailed, which keeps the session.
    if (reply.status == HTTPStatus::badRequest) {
        std::string message;
        try {
            message = ServerError::decode(decodableText(reply), HTTPSRequest::defaultMaxReplySize)
                          .error.message;
        } catch (const JsonDecodeError&) {
            // An unreadable error body is no proof of revocation, so it must not sign the user
            // out.
            throw VaultError(VaultError::Case::signInFailed);
        }
        if (std::find(std::begin(revokedMessages), std::end(revokedMessages), message)
            != std::end(revokedMessages)) {
            throw CloudAccountRefresh::Revoked();
        }
    }
    throw VaultError(VaultError::Case::signInFailed);
}

void CloudAccount::signOut()
{
    if (m_config) {
        m_keychain.remove(m_config->keychainAccount());
    }
    // Raised before setSession emits, so a slot on sessionChanged already sees the new generation.
    ++m_generation;
    dropRefresh();
    setSession(std::nullopt);
}

// The digest covers the Base64 text, not the 32 bytes behind it, because that text is what signIn
// later sends as the nonce.
CloudAccount::AppleNonce CloudAccount::appleNonce()
{
    const Bytes random = VaultCipher::randomBytes(32);
    const std::string encoded = Base64::encode(random);
    AppleNonce nonce { SecureString(encoded.begin(), encoded.end()), hexDigest(encoded) };
    return nonce;
}

// Encoding the values keeps their own separators from splitting the form: a nonce of "a&b" becomes
// "nonce=a%26b". An absent value still writes its name and "=".
SecureString CloudAccount::formEncode(std::initializer_list<FormField> fields)
{
    SecureString form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) {
            form += '&';
        }
        form.append(name.begin(), name.end());
        form += '=';
        if (value) {
            const std::string encoded = percentEncoded(*value);
            form.append(encoded.begin(), encoded.end());
        }
    }
    return form;
}

} // namespace tallykeep
