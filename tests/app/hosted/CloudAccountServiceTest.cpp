// The account against the test service's identity platform, counted at the service: one refresh
// for every caller after a launch, the refused refresh tokens, rotation in the keychain, and no
// redirect followed.
#include <nlohmann/json.hpp>

#include "HostedFixture.h"
#include "VaultErrorCase.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Each launch() gives a new account over the same service and keychain, so launching again stands
// for restarting the app: only what the keychain holds carries over.
class CloudAccountServiceTest : public HostedFixture { };

TEST_F(CloudAccountServiceTest, AfterALaunchOneRefreshServesEveryCallerAndItsTokenIsAccepted)
{
    // The account that signs in is gone at the end of this statement, so the next one starts with
    // a saved session and has to refresh.
    signIn(*launch());
    auto account = launch();
    ASSERT_TRUE(account->hasSession());
    // Sized before the tasks start, because each task writes into its own element; growing the
    // vector later would leave them writing to moved storage.
    std::vector<std::optional<CloudAccountSession>> sessions(5);
    std::vector<QCoro::Task<void>> callers;
    for (auto& session : sessions) {
        // All five calls are started before the first is awaited, so they overlap and have to
        // share the refresh in progress.
        callers.push_back(sessionInto(account->authorizedSession(), session));
    }
    for (auto& caller : callers) {
        EXPECT_FALSE(TaskRunner::finish(std::move(caller)));
    }
    EXPECT_EQ(service.count("POST", "/v1/token"), 1);
    for (const auto& session : sessions) {
        ASSERT_TRUE(session);
        EXPECT_EQ(session, sessions.front());
        EXPECT_FALSE(session->idToken.empty());
    }

    // The refreshed ID token is one the backup service accepts.
    std::optional<VaultSnapshot> snapshot;
    // The lambda takes everything as parameters and captures nothing. Parameters live in the
    // coroutine's frame, while captures would disappear with the temporary lambda.
    EXPECT_FALSE(
        TaskRunner::finish([](std::shared_ptr<VaultAPI> api, std::string idToken,
                               std::optional<VaultSnapshot>& snapshot) -> QCoro::Task<void> {
            auto pending = api->get(std::string(43, 'A'), std::move(idToken));
            snapshot = co_await std::move(pending);
        }(snapshotClient(), sessions.front()->idToken, snapshot)));
    // No failure and no snapshot together mean that the token was accepted and this vault simply
    // has no backup.
    EXPECT_FALSE(snapshot);
}

TEST_F(CloudAccountServiceTest, OnlyTheFourRevocationsSignTheAccountOut)
{
    // The last row starts with a known code but has text after it. The message must match exactly,
    // so the session is kept.
    const std::pair<const char*, bool> messages[] = {
        { "TOKEN_EXPIRED", true },
        { "USER_DISABLED", true },
        { "USER_NOT_FOUND", true },
        { "INVALID_REFRESH_TOKEN", true },
        { "TOKEN_EXPIRED: the refresh token expired", false },
    };
    for (const auto& [message, signsOut] : messages) {
        SCOPED_TRACE(message);
        auto first = launch();
        signIn(*first);
        const std::string uid = first->session()->uid;
        service.control("revoke", { { "uid", uid }, { "message", message } });
        // Launched after the revocation, so this account knows only the saved session and meets
        // the refusal on its first refresh.
        auto account = launch();
        const auto generation = account->generation();
        std::optional<CloudAccountSession> session;
        const auto failure = authorize(*account, session);
        const std::string account_ = service.accountConfiguration().keychainAccount();
        if (signsOut) {
            EXPECT_EQ(vaultErrorCase(failure), Case::signInRequired);
            EXPECT_FALSE(account->hasSession());
            EXPECT_FALSE(keychain.item(account_));
            // Signing out raises the generation by one, while the failure that keeps the session
            // leaves it alone.
            EXPECT_EQ(account->generation(), generation + 1);
        } else {
            EXPECT_EQ(vaultErrorCase(failure), Case::signInFailed);
            EXPECT_TRUE(account->hasSession());
            EXPECT_TRUE(keychain.item(account_));
            EXPECT_EQ(account->generation(), generation);
        }
    }
}

TEST_F(CloudAccountServiceTest, TheKeychainFollowsTheRefreshTokenOnlyWhenItChanges)
{
    // Reads the refresh token from the keychain and not from an account, so it shows what the next
    // launch will use.
    const auto stored = [this] {
        const auto item = keychain.item(service.accountConfiguration().keychainAccount());
        return CloudAccountSavedSession::decode(textOf(*item)).refreshToken;
    };
    signIn(*launch());
    const auto first = stored();

    // The service now returns the refresh token it was sent, so the saved one has to stay as it
    // is.
    service.control("config", { { "refresh_rotation", "same" } });
    std::optional<CloudAccountSession> session;
    ASSERT_FALSE(authorize(*launch(), session));
    EXPECT_EQ(stored(), first);

    // A platform that invalidates a refresh token once it rotated: the next launch must use the
    // new one, or it would be signed out.
    service.control("config", { { "refresh_rotation", "rotate-invalidate" } });
    ASSERT_FALSE(authorize(*launch(), session));
    EXPECT_NE(stored(), first);
    // This succeeds only if the launch before it saved the rotated token, as the old one is no
    // longer valid.
    ASSERT_FALSE(authorize(*launch(), session));
    // Three launches with one refresh each; the sign-in doesn't use this endpoint.
    EXPECT_EQ(service.count("POST", "/v1/token"), 3);
}

TEST_F(CloudAccountServiceTest, ARedirectIsNeverFollowedForSignInOrRefresh)
{
    auto account = launch();
    // The fault is used up by this one request: the sign-in further down succeeds without clearing
    // it.
    service.fault("POST", "/v1/accounts:signInWithIdp", "status", 302);
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(account->signIn(
                  CloudAccount::Provider::google, service.identityToken("google", "alice")))),
        Case::signInFailed);
    EXPECT_FALSE(account->hasSession());

    signIn(*account);
    auto relaunched = launch();
    // A client that follows a 307 repeats the POST with its body, which here would send the
    // refresh token to the redirect's target.
    service.fault("POST", "/v1/token", "status", 307);
    std::optional<CloudAccountSession> session;
    EXPECT_EQ(vaultErrorCase(authorize(*relaunched, session)), Case::signInFailed);
    // A redirect says nothing about the refresh token, so unlike a revocation it must not end the
    // session.
    EXPECT_TRUE(relaunched->hasSession());
    EXPECT_EQ(service.count("POST", "/redirect-target"), 0);
}

TEST_F(CloudAccountServiceTest, ATokenNotSignedByTheProviderIsRefused)
{
    auto account = launch();
    std::string forged = service.identityToken("google", "alice");
    // Picks B when the token already ends in A, so the last character changes in every case.
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(
        vaultErrorCase(TaskRunner::finish(account->signIn(CloudAccount::Provider::google, forged))),
        Case::signInFailed);
    // A Google token is no Apple token, and an Apple token needs its nonce.
    const auto nonce = CloudAccount::appleNonce();
    const std::string raw(nonce.raw.begin(), nonce.raw.end());
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(account->signIn(
                  CloudAccount::Provider::apple, service.identityToken("google", "alice"), raw))),
        Case::signInFailed);
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(account->signIn(CloudAccount::Provider::apple,
                  service.identityToken("apple", "alice", "not-the-digest"), raw))),
        Case::signInFailed);
    // The matching pair: the token carries the hashed nonce and the sign-in sends the raw one, so
    // the service can hash it and compare.
    EXPECT_FALSE(TaskRunner::finish(account->signIn(CloudAccount::Provider::apple,
        service.identityToken("apple", "alice", nonce.hashed), raw)));
    EXPECT_TRUE(account->hasSession());
}

} // namespace
} // namespace tallykeep
