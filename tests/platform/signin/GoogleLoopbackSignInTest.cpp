// Google sign-in through the browser against the test service's stand-in OAuth provider: the test
// plays the browser, follows the authorization redirect to the app's loopback listener, and the
// ID token it brings back signs the account in. Only the callback with the app's own state ends
// the wait; a refusal, silence or a cancellation ends it without a token.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FakeClock.h"
#include "TaskRunner.h"
#include "TestBrowser.h"
#include "TestService.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "signin/LoopbackRedirectListener.h"
#include "transport/NetworkTransport.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

QUrl redirectOf(const QUrl& page)
{
    return QUrl(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
}

// A plain TCP connection to the loopback listener, as another local program would open one.
class LocalConnection {
public:
    // Connects at once and blocks until that succeeds or fails. The port comes in host byte order,
    // as QUrl::port() gives it, and is swapped for the socket call here.
    explicit LocalConnection(int port)
        : m_descriptor(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address))
            != 0) {
            // A connection that was never made counts as closed: closedWithin then answers true at
            // once, without polling.
            m_closed = true;
        }
    }
    ~LocalConnection() { ::close(m_descriptor); }
    // The object owns its descriptor. A copy would close the same number a second time, by when it
    // might belong to another socket.
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;

    // Sends a request line whose target never ends, for as long as the other side takes it.
    void sendEndlessLine(std::size_t size)
    {
        // The first chunk starts with "GET /" and has those five bytes overwritten with 'A' once
        // part of it is sent, so no later chunk holds a space or line end that would finish the
        // target. At 16 KiB a chunk, 4 MiB takes 256 full sends.
        std::string chunk(16 * 1024, 'A');
        chunk.replace(0, 5, "GET /");
        for (std::size_t sent = 0; sent < size;) {
            // MSG_DONTWAIT turns a full send buffer into an error instead of blocking this thread,
            // and MSG_NOSIGNAL keeps a connection closed by the other side from raising SIGPIPE,
            // which would end the whole test program.
            const auto written
                = send(m_descriptor, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // A full buffer and a closed connection both stop the sending here without being told
            // apart; the caller asks closedWithin which it was.
            if (written <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(written);
            chunk.replace(0, 5, "AAAAA");
        }
    }

    // Whether the listener has closed the connection, waiting up to the limit for it.
    bool closedWithin(std::chrono::milliseconds limit)
    {
        // The deadline is fixed once, so bytes that arrive meanwhile do not extend the wait.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!m_closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd watched { m_descriptor, POLLIN, 0 };
            // The time left is clamped to 0 because poll takes a negative timeout as waiting
            // without end. A limit of 0 therefore still polls once and notices a connection that
            // is already closed.
            if (poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
                return false;
            }
            char byte = 0;
            const auto read = recv(m_descriptor, &byte, 1, MSG_DONTWAIT);
            // Reading 0 bytes is an orderly close, and an error other than "nothing to read yet"
            // is a broken connection. A byte actually received means that the connection is still
            // open, so the loop goes on with the time that is left.
            m_closed = read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return true;
    }

private:
    int m_descriptor;
    bool m_closed = false;
};

// Each test gets a new service and keychain, since googletest builds a new fixture for it. The
// rows of a table inside one test share both, so they sign out at their end.
class GoogleLoopbackSignInTest : public ::testing::Test {
protected:
    GoogleOAuthEndpoints endpoints() const
    {
        return { service.origin() + "/o/oauth2/v2/auth", service.origin() + "/token",
            std::nullopt };
    }

    // token keeps the sign-in's browser waiting until it is told or goes.
    std::exception_ptr idToken(GoogleLoopbackSignIn& signIn, GoogleSignInClient::Token& token,
        CancellationToken cancellation = {})
    {
        // The coroutine lambda captures nothing and takes everything as parameters: parameters
        // live in the coroutine's frame, while captures would live in the lambda object, a
        // temporary here. signIn and token are still references, so the caller's objects must
        // outlive the task.
        return TaskRunner::finish([](GoogleLoopbackSignIn& signIn, GoogleSignInClient::Token& token,
                                      CancellationToken cancellation) -> QCoro::Task<void> {
            auto pending = signIn.idToken(
                TestService::googleClientID, std::nullopt, std::move(cancellation));
            // Reached only when the sign-in succeeds; a failure is thrown from the co_await and
            // leaves the caller's token as it was.
            token = co_await std::move(pending);
        }(signIn, token, std::move(cancellation)));
    }

    TestService service;
    VaultFixtures::FakeKeychain keychain;
};

TEST_F(GoogleLoopbackSignInTest, TheBrowsersRedirectBringsATokenThatSignsTheAccountIn)
{
    TestBrowser browser(service.caPath(), "alice@example.org");
    // The opener holds the browser by reference, so the browser is declared first and destroyed
    // last.
    GoogleLoopbackSignIn google(endpoints(), service.transport(),
        [&browser](const QUrl& url) { return browser.open(url); });
    CloudAccount account(service.accountConfiguration(), keychain.keychain, service.transport());
    CloudSignIn signIn(account, &google, nullptr);
    ASSERT_TRUE(signIn.offersGoogle());
    // finish hands back the exception the task ended with, so a null pointer, which reads as
    // false, means success.
    ASSERT_FALSE(TaskRunner::finish(signIn.signInWithGoogle()));
    EXPECT_EQ(browser.opened(), 1);
    ASSERT_TRUE(account.hasSession());
    // Copied out as a string, because the session it is read from ends with the sign-out below.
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
    // Written on the stranger's thread. It starts at 0, so a call that got no reply at all fails
    // the check for 404 too.
    std::atomic<int> strangerStatus = 0;
    std::thread stranger;
    GoogleLoopbackSignIn google(
        endpoints(), service.transport(), [&browser, &strangerStatus, &stranger](const QUrl& url) {
            // Another program calls the listener first, with a code of its own; then the user's
            // browser comes back.
            const QUrl redirect = redirectOf(url);
            // Get blocks until the listener replies, so it runs on a thread of its own and the
            // opener can return to the sign-in at once. The addresses are captured by value
            // because the opener's arguments and locals are gone by then. Browser and stranger
            // share the thread so that the false callback is answered before the real one is sent.
            stranger = std::thread([redirect, url, &strangerStatus, &browser] {
                httplib::Client listener(redirect.host().toStdString(), redirect.port());
                if (const auto reply = listener.Get(
                        (redirect.path() + "?code=stolen&state=guess").toStdString().c_str())) {
                    strangerStatus = reply->status;
                }
                browser.open(url);
            });
            return true;
        });
    GoogleSignInClient::Token token;
    const auto failure = idToken(google, token);
    // Joined before the status is read and before anything can leave the test: destroying a thread
    // that is still joinable ends the program.
    stranger.join();
    EXPECT_FALSE(failure);
    EXPECT_EQ(strangerStatus, 404);
    EXPECT_FALSE(token.idToken.empty());
}

TEST_F(GoogleLoopbackSignInTest, TheBrowserHearsHowSigningInEndedOnceTheAppKnows)
{
    const char* const failed = "<h1>Not signed in</h1><p>Signing in failed.";
    const struct {
        const char* name;
        // The token endpoint's certificate is refused: the code cannot be exchanged.
        bool trustsTokenEndpoint;
        bool platformRefuses;
        bool browserRefuses;
        bool signsIn;
        const char* page;
    } cases[] = {
        { "signed in", true, false, false, true, "<h1>Signed in</h1><p>You can close this page" },
        { "code not exchanged", false, false, false, false, failed },
        { "identity platform refuses", true, true, false, false, failed },
        { "refused in the browser", true, false, true, false,
            "<h1>Not signed in</h1><p>You can close this page" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TestBrowser browser(service.caPath(), "carol@example.org", row.browserRefuses);
        // Only the provider's transport changes with the row. The account keeps the service's own,
        // so in the second row it is the code exchange that fails and nothing else.
        GoogleLoopbackSignIn google(endpoints(),
            row.trustsTokenEndpoint ? service.transport() : std::make_shared<NetworkTransport>(),
            [&browser](const QUrl& url) { return browser.open(url); });
        CloudAccount account(
            service.accountConfiguration(), keychain.keychain, service.transport());
        CloudSignIn signIn(account, &google, nullptr);
        if (row.platformRefuses) {
            // The refusal comes after the code was exchanged, so the provider already has its
            // token when the account turns out not to be signed in.
            service.fault("POST", "/v1/accounts:signInWithIdp", "status", 400);
        }
        const auto failure = TaskRunner::finish(signIn.signInWithGoogle());
        EXPECT_EQ(!failure, row.signsIn);
        EXPECT_EQ(account.hasSession(), row.signsIn);

        // Looked at after the sign-in has finished, since the page's words depend on what became
        // of the account and not just on the callback.
        const TestBrowser::Page page = browser.page();
        EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
        EXPECT_NE(page.body.find("<title>Tallykeep</title>"), std::string::npos);
        EXPECT_NE(page.body.find(row.page), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("return to Tallykeep"), std::string::npos);
        account.signOut();
    }
}

TEST_F(GoogleLoopbackSignInTest, SignInsThatOverlapEachTellTheirOwnBrowserHowTheyEnded)
{
    // Two sign-in sections of the app share one provider; the second starts while the first
    // waits for the identity platform, its browser already waiting to hear the outcome.
    const char* const signedIn = "<h1>Signed in</h1>";
    // For a sign-in that was replaced or cancelled: the page says neither that it worked nor that
    // it failed.
    const char* const claimsNothing = "<h1>Return to Tallykeep</h1>";
    const struct {
        const char* name;
        bool secondRefusedInBrowser;
        // The first is given up while the second waits for the identity platform too.
        bool firstCancelled;
        bool firstSignsIn;
        const char* firstPage;
        const char* secondPage;
    } cases[] = {
        { "the second refused in its browser", true, false, true, signedIn,
            "<h1>Not signed in</h1><p>You can close this page" },
        // The account takes the newer sign-in; the older one was replaced, not refused.
        { "the second signs in first", false, false, false, claimsNothing, signedIn },
        { "the first cancelled while the second waits", false, true, false, claimsNothing,
            signedIn },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TestBrowser first(service.caPath(), "alice@example.org");
        TestBrowser second(service.caPath(), "bob@example.org", row.secondRefusedInBrowser);
        // The first page opened goes to the first browser and any later one to the second. This
        // relies on the first sign-in having opened its page before the second starts, which
        // waitUntilHeld below ensures.
        int opened = 0;
        GoogleLoopbackSignIn google(
            endpoints(), service.transport(), [&first, &second, &opened](const QUrl& url) {
                return (opened++ == 0 ? first : second).open(url);
            });
        CloudAccount account(
            service.accountConfiguration(), keychain.keychain, service.transport());
        CloudSignIn signIn(account, &google, nullptr);
        // With one call held, the second sign-in can run to its end while the first still waits.
        // The cancelled row holds two, so that both are waiting when the first is given up.
        const int held = row.firstCancelled ? 2 : 1;
        service.fault("POST", "/v1/accounts:signInWithIdp", "hold", 500, held);

        CancellationSource cancelFirst;
        // A QCoro task starts running when it is called, not when it is awaited, so both sign-ins
        // are under way before finish is called on either.
        QCoro::Task<void> firstSignIn = signIn.signInWithGoogle(cancelFirst.token());
        ASSERT_TRUE(service.waitUntilHeld());
        QCoro::Task<void> secondSignIn = signIn.signInWithGoogle();
        std::exception_ptr firstFailure;
        std::exception_ptr secondFailure;
        if (row.firstCancelled) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return service.held() == 2; }, 20000));
            cancelFirst.cancel();
            // Finished before the release, which shows that cancelling ends the first sign-in
            // without an answer from the identity platform.
            firstFailure = TaskRunner::finish(std::move(firstSignIn));
            service.release();
            secondFailure = TaskRunner::finish(std::move(secondSignIn));
        } else {
            // The second ends while the first is still held. In the first row it is refused and
            // the first then signs in; in the second row it takes the account, and the first finds
            // itself replaced once released.
            secondFailure = TaskRunner::finish(std::move(secondSignIn));
            service.release();
            firstFailure = TaskRunner::finish(std::move(firstSignIn));
        }
        EXPECT_EQ(!firstFailure, row.firstSignsIn);
        if (row.secondRefusedInBrowser) {
            EXPECT_EQ(vaultErrorCase(secondFailure), Case::signInFailed);
        } else {
            EXPECT_FALSE(secondFailure);
            // The two rows that get here both have firstSignsIn false, so the first sign-in must
            // have ended as a cancellation, not as an error to show the user.
            EXPECT_TRUE(row.firstSignsIn || TaskRunner::isCancellation(firstFailure));
        }
        // One sign-in wins in each row: the first where the second was refused, otherwise the
        // second.
        EXPECT_TRUE(account.hasSession());

        const std::string firstPage = first.page().body;
        const std::string secondPage = second.page().body;
        EXPECT_NE(firstPage.find(row.firstPage), std::string::npos) << firstPage;
        EXPECT_NE(secondPage.find(row.secondPage), std::string::npos) << secondPage;
        account.signOut();
    }
}

TEST_F(GoogleLoopbackSignInTest, ABrowserTheAppNeverAnswersIsSentBackClaimingNothing)
{
    FakeClock clock;
    TestBrowser browser(service.caPath());
    GoogleLoopbackSignIn google(
        endpoints(), service.transport(), [&browser](const QUrl& url) { return browser.open(url); },
        &clock);
    GoogleSignInClient::Token token;
    // Asks the provider directly, with no CloudSignIn around it, so the token arrives but no
    // outcome is ever reported back.
    ASSERT_FALSE(idToken(google, token));
    // Nobody says how the account's sign-in ended: the page waits until the wait runs out.
    clock.advance(GoogleLoopbackSignIn::outcomeTimeout);
    const TestBrowser::Page page = browser.page();
    EXPECT_NE(page.body.find("<h1>Return to Tallykeep</h1>"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("Signed in"), std::string::npos);
    EXPECT_EQ(page.body.find("failed"), std::string::npos);
}

TEST_F(GoogleLoopbackSignInTest, AFloodOfConnectionsOrAnEndlessRequestCannotKeepTheBrowserOut)
{
    constexpr int idleConnections = 32;
    constexpr auto limit = std::chrono::seconds(3);
    TestBrowser browser(service.caPath());
    std::atomic<bool> endlessDropped = false;
    std::atomic<int> idleDropped = 0;
    std::thread flood;
    GoogleLoopbackSignIn google(endpoints(), service.transport(),
        [&browser, &endlessDropped, &idleDropped, &flood, limit](const QUrl& url) {
            // The flood uses blocking calls, so it has its own thread while the sign-in goes on.
            // The port is worked out before the thread starts, and the address is copied for use
            // after the opener has returned.
            flood = std::thread([port = redirectOf(url).port(), url, &browser, &endlessDropped,
                                    &idleDropped, limit] {
                // A request line without end is read only so far, then dropped.
                LocalConnection endless(port);
                endless.sendEndlessLine(4 * 1024 * 1024);
                endlessDropped = endless.closedWithin(limit);
                // Connections that never send a byte: only the newest few are kept.
                std::vector<std::unique_ptr<LocalConnection>> idle;
                for (int index = 0; index < idleConnections; ++index) {
                    // Held by pointer because a connection can be neither copied nor moved. The
                    // vector lives until the thread ends, so our side closes none of them before
                    // the browser has been in.
                    idle.push_back(std::make_unique<LocalConnection>(port));
                }
                // The oldest go first, as each newer one comes.
                const auto until = std::chrono::steady_clock::now() + limit;
                const auto kept = static_cast<int>(LoopbackRedirectListener::maxConnections);
                int dropped = 0;
                for (int index = 0; index < idleConnections; ++index) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now());
                    // The oldest connections share one deadline; the newest, which should stay
                    // open, are only polled once, or each would use up the full limit. If 8 were
                    // kept, indexes 0 to 23 would wait, 24 to 31 would be checked at once, and the
                    // count expected below would be 24. A newest one that was dropped by mistake
                    // would make the count too high.
                    const auto wait = index < idleConnections - kept
                        ? std::max(left, std::chrono::milliseconds(0))
                        : std::chrono::milliseconds(0);
                    dropped += idle[static_cast<std::size_t>(index)]->closedWithin(wait) ? 1 : 0;
                }
                idleDropped = dropped;
                // And while they stay open, the browser still gets in.
                browser.open(url);
            });
            return true;
        });
    GoogleSignInClient::Token token;
    const auto failure = idToken(google, token);
    flood.join();
    EXPECT_FALSE(failure);
    EXPECT_FALSE(token.idToken.empty());
    EXPECT_TRUE(endlessDropped);
    EXPECT_EQ(
        idleDropped, idleConnections - static_cast<int>(LoopbackRedirectListener::maxConnections));
}

TEST_F(GoogleLoopbackSignInTest, ARefusalSilenceOrCancellationBringsNoToken)
{
    TestBrowser refusing(service.caPath(), "bob", true);
    GoogleLoopbackSignIn refused(endpoints(), service.transport(),
        [&refusing](const QUrl& url) { return refusing.open(url); });
    GoogleSignInClient::Token token;
    EXPECT_EQ(vaultErrorCase(idToken(refused, token)), Case::signInFailed);
    // A refusal brings no code, so the token endpoint must not have been asked.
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
    // The timer fires only when the event loop turns, during idToken's wait, so the clock moves
    // after the flow has begun and not before.
    QTimer::singleShot(0, [&clock] { clock.advance(GoogleLoopbackSignIn::browserTimeout); });
    EXPECT_EQ(vaultErrorCase(idToken(forgotten, token)), Case::signInFailed);
    // The listener is gone with the flow.
    const QUrl redirect = redirectOf(opened);
    httplib::Client listener(redirect.host().toStdString(), redirect.port());
    // A result without a response reads as false: nothing accepts connections at that address any
    // more.
    EXPECT_FALSE(listener.Get(redirect.path().toStdString().c_str()));

    CancellationSource cancel;
    // The opener claims success without opening anything, so no callback can come and only the
    // cancellation ends the wait.
    GoogleLoopbackSignIn abandoned(
        endpoints(), service.transport(), [](const QUrl&) { return true; });
    QTimer::singleShot(0, [&cancel] { cancel.cancel(); });
    EXPECT_TRUE(TaskRunner::isCancellation(idToken(abandoned, token, cancel.token())));

    GoogleLoopbackSignIn noBrowser(
        endpoints(), service.transport(), [](const QUrl&) { return false; });
    // A browser that could not be opened is told apart from a sign-in that failed.
    EXPECT_EQ(vaultErrorCase(idToken(noBrowser, token)), Case::signInUnavailable);
}

TEST_F(GoogleLoopbackSignInTest, TheAuthorizationPageIsAskedWithPKCEAndAFreshState)
{
    std::vector<QUrl> pages;
    GoogleLoopbackSignIn google(endpoints(), service.transport(), [&pages](const QUrl& url) {
        pages.push_back(url);
        // Reporting that no browser opened ends each call at once, so two authorization pages are
        // collected without a callback. Both calls fail, which is why their results are not looked
        // at.
        return false;
    });
    GoogleSignInClient::Token token;
    idToken(google, token);
    idToken(google, token);
    // An assertion that stops the test, since both pages are indexed next.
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
    // An S256 challenge is a SHA-256 hash in base64url without padding: 32 bytes are 256 bits,
    // which at 6 bits a character need 43.
    EXPECT_EQ(first.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_TRUE(first.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
    // State and challenge must both differ between two sign-ins of the same provider object, so
    // neither may be made once and kept.
    EXPECT_NE(first.queryItemValue(QStringLiteral("state")),
        second.queryItemValue(QStringLiteral("state")));
    EXPECT_NE(first.queryItemValue(QStringLiteral("code_challenge")),
        second.queryItemValue(QStringLiteral("code_challenge")));
}

} // namespace
} // namespace tallykeep
