// CloudAccount: the app's cloud account session with the identity platform. The user proves a
// Google or Apple identity once and gets a user id, a short-lived ID token and a refresh token;
// from then on the account trades the refresh token for fresh ID tokens, one refresh at a time
// for all callers, and keeps the refresh token in the keychain so the user stays signed in
// across launches. Main thread only; the vault models see it as their VaultIdentitySource.
//
// The account generation guards against stale work: every sign-in attempt and every sign-out
// raises it, and a reply that arrives after it changed stores nothing.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <qcoro/qcorotask.h>

#include "account/AccountSession.h"
#include "account/CloudAccountConfiguration.h"
#include "account/CloudAccountRecords.h"
#include "account/CloudAccountSession.h"
#include "common/Bytes.h"
#include "common/Uuid.h"
#include "runtime/CancellationToken.h"

namespace tallykeep {

class Clock;
class CloudAccountRefresh;
class HTTPSTransport;
class LocalKeychain;
struct HTTPSReply;

class CloudAccount final : public QObject, public AccountSession {
    Q_OBJECT
    Q_PROPERTY(
        std::optional<tallykeep::CloudAccountSession> session READ session NOTIFY sessionChanged)

public:
    using Configuration = CloudAccountConfiguration;
    using Session = CloudAccountSession;
    using SavedSession = CloudAccountSavedSession;
    using SignInResponse = CloudAccountSignInResponse;
    using RefreshResponse = CloudAccountRefreshResponse;
    using ServerError = CloudAccountServerError;

    // Which identity the token proves.
    enum class Provider { google, apple };

    // The nonce of one Apple sign-in: the raw text goes to the identity platform with the
    // token, its digest into the Apple request.
    struct AppleNonce {
        // Standard Base64 of 32 random bytes: 44 characters.
        SecureString raw;
        // SHA-256 of the raw text in 64 lower-case hex digits.
        std::string hashed;
    };

    using FormField = std::pair<std::string_view, std::optional<std::string_view>>;

    // An ID token with this much time left or less is refreshed before it is handed out.
    static constexpr std::chrono::seconds refreshMargin { 60 };
    // The messages with which the platform refuses a refresh token for good.
    static constexpr std::string_view revokedMessages[]
        = { "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN" };

    // Without a configuration the account can never sign in. transport is the program's one
    // transport, shared with the other clients; without one (an account that never sends) a
    // sign-in or refresh fails with VaultError.signInUnavailable. With a configuration it
    // restores the session saved in the keychain; a missing, unreadable or undecodable item
    // leaves it signed out without any report. keychain and clock must outlive the account.
    CloudAccount(std::optional<Configuration> config, LocalKeychain& keychain,
        std::shared_ptr<HTTPSTransport> transport = nullptr, const Clock* clock = nullptr,
        QObject* parent = nullptr);
    ~CloudAccount() override;

    const std::optional<Configuration>& config() const noexcept { return m_config; }
    // Observable: sessionChanged when it changes.
    const std::optional<Session>& session() const noexcept { return m_session; }

    bool hasSession() const override { return m_session.has_value(); }
    std::int64_t generation() const override { return m_generation; }
    QCoro::Task<Session> authorizedSession() override;
    // A session whose ID token has more than 60 seconds left, else a refreshed one; callers
    // that arrive while a refresh runs share it. Throws VaultError.signInRequired when signed
    // out or when the platform refused the refresh token (the account then signs out),
    // OperationCancelled when the account changed meanwhile or caller was cancelled,
    // VaultError.signInFailed for a refused refresh, and transport and decoding errors as they
    // come.
    QCoro::Task<Session> authorizedSession(CancellationToken caller);

    // Exchanges a Google or Apple identity token for a session, saves it in the keychain and
    // publishes it. The Apple flow passes the raw nonce of appleNonce. Throws
    // VaultError.signInUnavailable (no configuration or transport, empty token, no URL),
    // VaultError.signInFailed (Apple without a nonce, a refused or malformed reply),
    // OperationCancelled when another sign-in or a sign-out came first or caller was
    // cancelled, keychain, transport and decoding errors as they come.
    QCoro::Task<void> signIn(Provider provider, std::string idToken,
        std::optional<std::string> nonce = std::nullopt, CancellationToken caller = {});

    // Deletes the saved session (a keychain failure is thrown and nothing changes), raises the
    // generation, cancels a refresh in flight and forgets the session.
    void signOut() override;

    // Throws the error of the random source.
    static AppleNonce appleNonce();
    // name=value pairs joined with "&", each value percent-encoded outside the unreserved set;
    // an absent value is empty. Names are fixed ASCII words and stay as they are.
    static SecureString formEncode(std::initializer_list<FormField> fields);

signals:
    void sessionChanged();

private:
    static QCoro::Task<void> runRefresh(CancellationToken cancellation,
        std::shared_ptr<CloudAccountRefresh> refresh, Configuration config, Session session,
        std::shared_ptr<HTTPSTransport> transport, const Clock* clock);
    static QCoro::Task<Session> refreshedSession(Configuration config, Session session,
        std::shared_ptr<HTTPSTransport> transport, const Clock* clock,
        CancellationToken cancellation);

    void restore();
    void remember(const Session& session);
    void setSession(std::optional<Session> value);
    // Cancels the refresh in flight, if any, and forgets it.
    void dropRefresh();

    std::optional<Configuration> m_config;
    LocalKeychain& m_keychain;
    std::shared_ptr<HTTPSTransport> m_transport;
    const Clock* m_clock;

    std::optional<Session> m_session;
    std::int64_t m_generation = 0;
    std::shared_ptr<CloudAccountRefresh> m_refreshTask;
    std::optional<Uuid> m_refreshID;
};

} // namespace tallykeep
