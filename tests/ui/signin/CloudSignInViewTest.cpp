// The sign-in section over the real account, the test service and Google sign-in in a browser the
// test plays: what each configuration shows, one sign-in however often the button is clicked,
// the text of each failure, giving up a sign-in that waits for the browser, and a section that
// goes while its sign-in is under way.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "FakeClock.h"
#include "FakePasteboard.h"
#include "TestBrowser.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "errors/VaultError.h"
#include "kit/DesktopLinks.h"
#include "kit/ScreenServices.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/OperationCancelled.h"
#include "signin/CloudSignInView.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "transport/NetworkTransport.h"

namespace tallykeep {
namespace {

// Milliseconds, the upper bound of each qWaitFor below. The wait ends as soon as its condition
// holds, so a passing test does not spend the 15 seconds, and a sign-in that hangs fails its
// assertion instead of blocking the run.
constexpr int patience = 15000;

// A Google client that fails as told, for the failures the browser flow cannot be made to give.
class FailingGoogle : public GoogleSignInClient {
public:
    // The co_return after the throw is not reached, but it makes this function a coroutine. The
    // exception is therefore kept in the returned task and comes out where the task is awaited,
    // not out of the call itself.
    QCoro::Task<Token> idToken(std::string, std::optional<std::string>, CancellationToken) override
    {
        ++calls;
        std::rethrow_exception(failure);
        co_return Token {};
    }

    // Must be set before a sign-in starts: rethrowing a null exception_ptr is undefined behaviour.
    std::exception_ptr failure;
    int calls = 0;
};

// A click goes from the section through signIn and google to desktop, whose lambda records the
// address and passes it to the test's browser, if there is one. Success comes back through the
// callback that section() hands to the view.
class CloudSignInViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<TestService>(); }
    static void TearDownTestSuite() { s_service.reset(); }

    CloudSignInViewTest()
        : account(std::make_unique<CloudAccount>(service().accountConfiguration(),
            keychain.keychain, service().transport(&clock), &clock))
        , google(
              GoogleOAuthEndpoints { service().origin() + "/o/oauth2/v2/auth",
                  service().origin() + "/token", std::nullopt },
              service().transport(&clock),
              [this](const QUrl& url) { return desktop.openSignInPage(url); }, &clock)
        , signIn(*account, &google, nullptr)
    {
    }

    static TestService& service() { return *s_service; }

    // What the section is handed, for this account and flow.
    ScreenServices& servicesFor(CloudAccount& shownAccount, CloudSignIn& flow)
    {
        // The reference returned is good until the next call, which destroys the object it refers
        // to.
        services.reset(new ScreenServices { shownAccount, flow, pasteboard, clock, &desktop });
        return *services;
    }

    // The section, shown, counting its successes and whether it was busy then.
    std::unique_ptr<CloudSignInView> section(CloudSignIn& flow, bool joining = false)
    {
        // The callback captures the fixture and not the view, so it can still run after the view
        // has been destroyed.
        auto view = std::make_unique<CloudSignInView>(
            servicesFor(*account, flow),
            [this] {
                ++successes;
                // Asks the section from inside the callback, which shows whether success is
                // reported before or after the busy state ends. The null check covers a section
                // that is already gone.
                busyOnSuccess = shownSection && shownSection->isSigningIn();
            },
            joining);
        shownSection = view.get();
        view->show();
        return view;
    }

    static QString text(const CloudSignInView& view, const char* name)
    {
        // The label must exist under this object name, since findChild gives null otherwise and
        // the result is used unchecked.
        return view.findChild<QLabel*>(QLatin1String(name))->text();
    }
    static bool shown(const CloudSignInView& view, const char* name)
    {
        // isVisibleTo looks at the hidden state between the child and the view, so the answer does
        // not depend on the view's window being on screen.
        return view.findChild<QWidget*>(QLatin1String(name))->isVisibleTo(&view);
    }

    // Members are built in this order and destroyed in reverse, so what is used stands before its
    // user: clock and keychain before account, desktop before google, google before signIn. Keep
    // that order when adding or moving one.
    FakeClock clock;
    VaultFixtures::FakeKeychain keychain;
    FakePasteboard clipboard;
    SecretPasteboard pasteboard { clipboard, clock };
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<TestBrowser> browser;
    std::vector<QUrl> opened;
    // The desktop's browser is the test's; with none, the page counts as opened.
    bool browserOpens = true;
    // The address is recorded before the outcome is decided, so a refused opening counts in opened
    // too. With browserOpens false the test's browser is not asked at all.
    DesktopLinks desktop { [this](const QUrl& url) {
        opened.push_back(url);
        return browserOpens && (!browser || browser->open(url));
    } };
    std::unique_ptr<ScreenServices> services;
    GoogleLoopbackSignIn google;
    CloudSignIn signIn;
    // Not owning. A test that destroys its section early must set this to null, or the success
    // callback would use a dangling pointer.
    CloudSignInView* shownSection = nullptr;
    int successes = 0;
    bool busyOnSuccess = false;

private:
    static inline std::unique_ptr<TestService> s_service;
};

TEST_F(CloudSignInViewTest, ShowsWhatTheConfigurationOffers)
{
    auto withoutGoogle = service().accountConfiguration();
    withoutGoogle.googleClientID.reset();
    // Apple enabled counts for nothing where no Apple provider exists.
    withoutGoogle.appleEnabled = true;
    // Each row sets exactly one of the three flags, so it also checks that the other two parts
    // stay hidden.
    const struct {
        const char* name;
        std::optional<CloudAccountConfiguration> config;
        bool unavailable;
        bool google;
        bool noProviders;
    } cases[] = {
        { "no configuration", std::nullopt, true, false, false },
        { "neither provider", withoutGoogle, false, false, true },
        { "Google", service().accountConfiguration(), false, true, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // No row clicks a button, so the account gets by without a transport.
        CloudAccount configured(row.config, keychain.keychain, nullptr, &clock);
        CloudSignIn flow(configured, &google, nullptr);
        CloudSignInView view(servicesFor(configured, flow), {}, false);
        view.show();
        EXPECT_EQ(shown(view, "signInUnavailableText"), row.unavailable);
        EXPECT_EQ(shown(view, "googleSignInButton"), row.google);
        EXPECT_EQ(shown(view, "noProvidersText"), row.noProviders);
        EXPECT_FALSE(shown(view, "signingInRow"));
        EXPECT_FALSE(shown(view, "signInErrorLabel"));
        EXPECT_EQ(view.headerLabel()->text(), QStringLiteral("Sign in to sync"));
        EXPECT_EQ(view.footerLabel()->text(),
            QStringLiteral("Signing in identifies your account. Restoring a vault requires its "
                           "recovery key."));
        if (row.unavailable) {
            EXPECT_EQ(text(view, "signInUnavailableText"),
                QStringLiteral("Cloud sign-in is unavailable in this build."));
        }
        if (row.noProviders) {
            EXPECT_EQ(text(view, "noProvidersText"),
                QStringLiteral("Sign-in providers are unavailable in this build."));
        }
        // Switches the view already on screen, so header and footer must follow a change made
        // after construction.
        view.setJoiningInvitation(true);
        EXPECT_EQ(view.headerLabel()->text(), QStringLiteral("Sign in to request access"));
        EXPECT_EQ(view.footerLabel()->text(), QStringLiteral("Use the account the owner invited."));
    }
}

TEST_F(CloudSignInViewTest, TwoQuickClicksStartOneSignInThatSucceedsOnce)
{
    browser = std::make_unique<TestBrowser>(service().caPath(), "frank@example.org");
    const auto view = section(signIn);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("googleSignInButton"));
    button->click();
    // Checked before the event loop runs again: the click itself must make the section busy, or a
    // second click could slip in.
    EXPECT_TRUE(view->isSigningIn());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shown(*view, "signingInRow"));
    // click() does nothing on a disabled button, so this one tests the disabling. The signal
    // emitted next goes past that check and tests that the section itself ignores a click while it
    // is busy.
    button->click();
    // A click that reached the button before it was disabled.
    emit button->clicked();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSigningIn(); }, patience));
    // A second sign-in would have opened a second page.
    EXPECT_EQ(opened.size(), 1U);
    EXPECT_TRUE(account->hasSession());
    EXPECT_EQ(successes, 1);
    // Success is reported while the section is still busy, so the wait above, which ends when it
    // no longer is, cannot end before the success was counted.
    EXPECT_TRUE(busyOnSuccess);
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(CloudSignInViewTest, EachFailureHasItsTextAndANewAttemptClearsTheLast)
{
    FailingGoogle failing;
    CloudSignIn flow(*account, &failing, nullptr);
    const auto view = section(flow);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("googleSignInButton"));
    const struct {
        const char* name;
        std::exception_ptr failure;
        // Without a value, no message may show.
        std::optional<QString> shown;
    } cases[] = {
        { "refused", std::make_exception_ptr(VaultError(VaultError::Case::signInFailed)),
            QString::fromStdString(VaultError::message(VaultError::Case::signInFailed)) },
        { "no browser", std::make_exception_ptr(VaultError(VaultError::Case::signInUnavailable)),
            QString::fromStdString(VaultError::message(VaultError::Case::signInUnavailable)) },
        { "anything else", std::make_exception_ptr(std::runtime_error("socket closed")),
            QStringLiteral("Sign-in couldn\u2019t be completed. Try again.") },
        { "cancelled", std::make_exception_ptr(OperationCancelled()), std::nullopt },
    };
    // All rows use the same view, so each starts with what the last one left. The cancelled row
    // comes after "anything else", whose text is then on screen, and so it passes only if the new
    // attempt removed that text.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        failing.failure = row.failure;
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSigningIn(); }, patience));
        EXPECT_EQ(view->errorMessage(), row.shown);
        EXPECT_EQ(shown(*view, "signInErrorLabel"), row.shown.has_value());
    }
    // Covers all four rows, as the count is not reset between them.
    EXPECT_EQ(successes, 0);

    // The browser refuses: the flow's own failure.
    browser = std::make_unique<TestBrowser>(service().caPath(), "frank@example.org", true);
    // This section runs over the real loopback flow in place of FailingGoogle, so the error has to
    // come from the browser's answer.
    const auto real = section(signIn);
    real->findChild<QPushButton*>(QStringLiteral("googleSignInButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !real->isSigningIn(); }, patience));
    EXPECT_EQ(real->errorMessage(),
        QString::fromStdString(VaultError::message(VaultError::Case::signInFailed)));
    EXPECT_EQ(text(*real, "signInErrorLabel"), *real->errorMessage());
}

TEST_F(CloudSignInViewTest, CancelGivesUpASignInThatWaitsForTheBrowser)
{
    // Nobody answers in the browser.
    const auto view = section(signIn);
    view->findChild<QPushButton*>(QStringLiteral("googleSignInButton"))->click();
    // No wait is needed: the page is opened within the click. As browser is null, the opening
    // counts as successful and no answer follows, which leaves the sign-in pending for the cancel.
    ASSERT_EQ(opened.size(), 1U);
    ASSERT_TRUE(shown(*view, "cancelSignInButton"));
    view->findChild<QPushButton*>(QStringLiteral("cancelSignInButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSigningIn(); }, patience));
    // Giving up is the person's own choice and not a failure, so it leaves no message, as in the
    // cancelled row above.
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    EXPECT_FALSE(shown(*view, "signingInRow"));
    EXPECT_FALSE(account->hasSession());
    EXPECT_EQ(successes, 0);
}

TEST_F(CloudSignInViewTest, ABrowserThatCannotBeOpenedLeavesTheAddressToOpenByHand)
{
    // Makes the desktop report failure while opened still receives the address, which the test
    // compares with the one on screen.
    browserOpens = false;
    const auto view = section(signIn);
    view->findChild<QPushButton*>(QStringLiteral("googleSignInButton"))->click();
    ASSERT_EQ(opened.size(), 1U);
    // The sign-in waits for the page, and says where it is.
    EXPECT_TRUE(view->isSigningIn());
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    ASSERT_TRUE(shown(*view, "unopenedPageRow"));
    const QString address = text(*view, "signInAddress");
    // Fully encoded, so that the text survives copying and parses again under StrictMode below.
    EXPECT_EQ(address, opened.front().toString(QUrl::FullyEncoded));
    view->findChild<QPushButton*>(QStringLiteral("copySignInAddressButton"))->click();
    EXPECT_EQ(clipboard.contents(), address);

    // The user pastes it into a browser of their own and signs in there.
    TestBrowser byHand(service().caPath(), "heidi@example.org");
    // Opened directly and not through desktop, which still refuses. It works only if the flow kept
    // waiting for its answer after the failed opening.
    ASSERT_TRUE(byHand.open(QUrl(address, QUrl::StrictMode)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSigningIn(); }, patience));
    EXPECT_TRUE(account->hasSession());
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(shown(*view, "unopenedPageRow"));
}

TEST_F(CloudSignInViewTest, ASectionClosedDuringItsSignInIsLeftAloneWhileTheSignInCompletes)
{
    auto view = section(signIn);
    view->findChild<QPushButton*>(QStringLiteral("googleSignInButton"))->click();
    ASSERT_EQ(opened.size(), 1U);
    // Destroys the view while its sign-in is pending. What continues afterwards must not touch the
    // view.
    view.reset();
    shownSection = nullptr;

    // The user finishes in the browser after the section went.
    TestBrowser late(service().caPath(), "grace@example.org");
    ASSERT_TRUE(late.open(opened.front()));
    // With no section left to ask, the account's session is the sign that the sign-in went
    // through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->hasSession(); }, patience));
    // The session may be there before the callback has run, so the event loop gets a little
    // longer. The pause also lets a wrong second report show up in the count.
    QTest::qWait(50);
    // The owner still hears of it: its vaults sync for the new account.
    EXPECT_EQ(successes, 1);
}

} // namespace
} // namespace tallykeep
