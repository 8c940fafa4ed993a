// Google sign-in through the browser against the test service's stand-in OAuth provider: the test
// plays the browser, follows the authorization redirect to the app's loopback listener, and the
// ID token it brings back signs the account in. Only the callback with the app's own state ends
// the wait; a refusal, silence or a cancellation ends it without a token.
#include <gtest/gtest.h>

#include <QTimer>
#include <QUrlQuery>
#include <atomic>
#include <httplib.h>
#include <thread>

#include "FakeClock.h"
#include "TaskRunner.h"
#include "TestBrowser.h"
#include "TestService.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "transport/NetworkTransport.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

class GoogleLoopbackSignInTest : public ::testing::Test {
protected:
    GoogleOAuthEndpoints endpoints() const
    {
        return { service.origin() + "/o/oauth2/v2/auth", service.origin() + "/token",
            std::nullopt };
    }

    std::exception_ptr idToken(
        GoogleLoopbackSignIn& signIn, std::string& token, CancellationToken cancellation = {})
    {
        return TaskRunner::finish([](GoogleLoopbackSignIn& signIn, std::string& token,
                                      CancellationToken cancellation) -> QCoro::Task<void> {
            auto pending = signIn.idToken(
                TestService::googleClientID, std::nullopt, std::move(cancellation));
            token = co_await std::move(pending);
        }(signIn, token, std::move(cancellation)));
    }

    TestService service;
    VaultFixtures::FakeKeychain keychain;
};

TEST_F(GoogleLoopbackSignInTest, TheBrowsersRedirectBringsATokenThatSignsTheAccountIn)
{
    TestBrowser browser(service.caPath(), "alice@example.org");
    GoogleLoopbackSignIn google(endpoints(), service.transport(),
        [&browser](const QUrl& url) { return browser.open(url); });
    CloudAccount account(service.accountConfiguration(), keychain.keychain, service.transport());
    CloudSignIn signIn(account, &google, nullptr);
    ASSERT_TRUE(signIn.offersGoogle());
    ASSERT_FALSE(TaskRunner::finish(signIn.signInWithGoogle()));
    EXPECT_EQ(browser.opened(), 1);
    ASSERT_TRUE(account.hasSession());
    const std::string uid = account.session()->uid;
    EXPECT_EQ(service.count("POST", "/token"), 1);
    EXPECT_EQ(service.count("POST", "/v1/accounts:signInWithIdp"), 1);

    // The same Google subject is the same account every time.
    account.signOut();
    ASSERT_FALSE(TaskRunner::finish(signIn.signInWithGoogle()));
    EXPECT_EQ(account.session()->uid, uid);
}

TEST_F(GoogleLoopbackSignInTest, OnlyTheCallbackWithTheAppsStateEndsTheWait)
{
    TestBrowser browser(service.caPath());
    std::atomic<int> strangers = 0;
    std::thread stranger;
    GoogleLoopbackSignIn google(
        endpoints(), service.transport(), [&browser, &strangers, &stranger](const QUrl& url) {
            // Another program calls the listener first, with a code of its own; then the user's
            // browser comes back.
            const QUrl redirect(
                QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            stranger = std::thread([redirect, url, &strangers, &browser] {
                httplib::Client listener(redirect.host().toStdString(), redirect.port());
                if (listener.Get(
                        (redirect.path() + "?code=stolen&state=guess").toStdString().c_str())) {
                    ++strangers;
                }
                browser.open(url);
            });
            return true;
        });
    std::string token;
    const auto failure = idToken(google, token);
    stranger.join();
    EXPECT_FALSE(failure);
    EXPECT_EQ(strangers, 1);
    EXPECT_FALSE(token.empty());
}

TEST_F(GoogleLoopbackSignInTest, ARefusalSilenceOrCancellationBringsNoToken)
{
    TestBrowser refusing(service.caPath(), "bob", true);
    GoogleLoopbackSignIn refused(endpoints(), service.transport(),
        [&refusing](const QUrl& url) { return refusing.open(url); });
    std::string token;
    EXPECT_EQ(vaultErrorCase(idToken(refused, token)), Case::signInFailed);
    EXPECT_EQ(service.count("POST", "/token"), 0);

    FakeClock clock;
    QUrl opened;
    GoogleLoopbackSignIn forgotten(
        endpoints(), service.transport(),
        [&opened](const QUrl& url) {
            opened = url;
            return true;
        },
        &clock);
    QTimer::singleShot(0, [&clock] { clock.advance(GoogleLoopbackSignIn::browserTimeout); });
    EXPECT_EQ(vaultErrorCase(idToken(forgotten, token)), Case::signInFailed);
    // The listener is gone with the flow.
    const QUrl redirect(
        QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    httplib::Client listener(redirect.host().toStdString(), redirect.port());
    EXPECT_FALSE(listener.Get(redirect.path().toStdString().c_str()));

    CancellationSource cancel;
    GoogleLoopbackSignIn abandoned(
        endpoints(), service.transport(), [](const QUrl&) { return true; });
    QTimer::singleShot(0, [&cancel] { cancel.cancel(); });
    EXPECT_TRUE(TaskRunner::isCancellation(idToken(abandoned, token, cancel.token())));

    GoogleLoopbackSignIn noBrowser(
        endpoints(), service.transport(), [](const QUrl&) { return false; });
    EXPECT_EQ(vaultErrorCase(idToken(noBrowser, token)), Case::signInUnavailable);
}

TEST_F(GoogleLoopbackSignInTest, TheAuthorizationPageIsAskedWithPKCEAndAFreshState)
{
    std::vector<QUrl> pages;
    GoogleLoopbackSignIn google(endpoints(), service.transport(), [&pages](const QUrl& url) {
        pages.push_back(url);
        return false;
    });
    std::string token;
    idToken(google, token);
    idToken(google, token);
    ASSERT_EQ(pages.size(), 2U);
    const QUrlQuery first(pages[0]);
    const QUrlQuery second(pages[1]);
    EXPECT_EQ(
        pages[0].toString(QUrl::RemoveQuery).toStdString(), service.origin() + "/o/oauth2/v2/auth");
    EXPECT_EQ(first.queryItemValue(QStringLiteral("client_id")).toStdString(),
        TestService::googleClientID);
    EXPECT_EQ(first.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(
        first.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(first.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_TRUE(first.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_NE(first.queryItemValue(QStringLiteral("state")),
        second.queryItemValue(QStringLiteral("state")));
    EXPECT_NE(first.queryItemValue(QStringLiteral("code_challenge")),
        second.queryItemValue(QStringLiteral("code_challenge")));
}

} // namespace
} // namespace tallykeep
