// The account session over scripted platform replies: what sign-in sends and accepts, when the
// ID token is refreshed and by whom, what a refused refresh does, what the keychain holds, and
// that no reply arriving after a sign-in or sign-out changes anything.
#include <QCryptographicHash>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "AccountFixture.h"
#include "VaultErrorCase.h"
#include "runtime/OperationCancelled.h"
#include "transport/TransportError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;
using namespace std::chrono_literals;

// Runs the account session over a fake transport, a fake keychain and a clock the tests move by
// hand. A test queues a reply, starts a call, drives it to its end with TaskRunner, then compares
// the session in memory, the requests sent and the saved item. The item must be saved before an
// account is built, because the account reads it at construction. A closed transport gate holds a
// reply back, so that another call, a cancellation or a sign-out can come in between. The
// generation counter shows which events count as a change of session: a refused call leaves it
// alone, a sign-in or a revoked refresh token moves it by one.
class CloudAccountTest : public AccountFixture { };

TEST_F(CloudAccountTest, AFreshInstallIsSignedOutAndAsksNothing)
{
    // Nothing was saved first, so there is no session to restore and no refresh token to send. The
    // wait must therefore end with signInRequired and without a request.
    auto account = makeAccount();
    EXPECT_FALSE(account->hasSession());
    Waiter waiter;
    TaskRunner::finish(wait(account->authorizedSession(), waiter));
    EXPECT_EQ(vaultErrorCase(waiter.failure), Case::signInRequired);
    EXPECT_TRUE(transport->requests().empty());

    // Without a configuration nothing is read or ever signed in.
    auto unconfigured = makeAccount(std::nullopt);
    // The token is not empty, so the refusal can come only from the absent configuration.
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(
                  unconfigured->signIn(CloudAccount::Provider::google, "google-token"))),
        Case::signInUnavailable);
    EXPECT_EQ(unconfigured->generation(), 0);
}

TEST_F(CloudAccountTest, SignInSendsTheTokenToThePlatformAndKeepsTheSession)
{
    auto account = makeAccount();
    // Attached before the sign-in, so a second signal for the same sign-in would show in the
    // count.
    QSignalSpy changes(account.get(), &CloudAccount::sessionChanged);
    transport->reply(200, signInReply("uid-1", "refresh/1", "3600"));
    // Both values hold characters that mean something else in a form. The token "apple token+/="
    // must travel as "apple%20token%2B%2F%3D"; sent raw, its "+" would be read as a space.
    ASSERT_FALSE(TaskRunner::finish(account->signIn(
        CloudAccount::Provider::apple, "apple token+/=", std::string("raw nonce"))));

    ASSERT_EQ(transport->requests().size(), 1U);
    const HTTPSRequest& sent = transport->requests().front();
    EXPECT_EQ(sent.method, "POST");
    // The key is escaped for the query as well: its space becomes %20 and its slash %2F. A raw
    // slash or space would not match this address.
    EXPECT_EQ(sent.url,
        "https://identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=api%20key%2F1");
    EXPECT_EQ(FakeHTTPSTransport::header(sent, "Content-Type"), "application/json");
    EXPECT_EQ(FakeHTTPSTransport::header(sent, "X-Ios-Bundle-Identifier"), "io.example.tests");
    // The body has two layers, a form string inside a JSON object. It is parsed before the
    // comparison, so the order of the JSON members is free while the order of the form fields is
    // fixed.
    const auto body = nlohmann::json::parse(textOf(sent.body));
    EXPECT_EQ(body,
        (nlohmann::json { { "postBody",
                              "providerId=apple.com&id_token=apple%20token%2B%2F%3D"
                              "&nonce=raw%20nonce" },
            { "requestUri", "https://auth.example.org/handler" }, { "returnSecureToken", true } }));

    ASSERT_TRUE(account->session());
    EXPECT_EQ(account->session()->uid, "uid-1");
    // The ID token of a scripted reply is its refresh token with "id-" in front, which lets a test
    // tell which reply a session came from.
    EXPECT_EQ(account->session()->idToken, "id-refresh/1");
    // The fake clock stands still during the call, so the expiry can be compared exactly: a
    // lifetime of "3600" seconds gives now plus one hour.
    EXPECT_EQ(account->session()->expiresAt, clock.now() + 1h);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(account->generation(), 1);
    EXPECT_EQ(saved(), (CloudAccountSavedSession { "uid-1", "refresh/1" }));
    // The saved item holds neither the ID token nor the expiry.
    EXPECT_EQ(textOf(*keychain.item(configuration().keychainAccount())),
        R"({"refreshToken":"refresh\/1","uid":"uid-1"})");
}

TEST_F(CloudAccountTest, SignInRefusesBadArgumentsBeforeTheGenerationMoves)
{
    auto account = makeAccount();
    // An empty token is refused as unavailable, even for Google, which needs no nonce. Apple does
    // need one, and a missing nonce and an empty nonce are refused alike.
    const struct {
        CloudAccount::Provider provider;
        const char* token;
        std::optional<std::string> nonce;
        Case error;
    } cases[] = {
        { CloudAccount::Provider::google, "", std::nullopt, Case::signInUnavailable },
        { CloudAccount::Provider::apple, "apple-token", std::nullopt, Case::signInFailed },
        { CloudAccount::Provider::apple, "apple-token", std::string(), Case::signInFailed },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(vaultErrorCase(TaskRunner::finish(
                      account->signIn(testCase.provider, testCase.token, testCase.nonce))),
            testCase.error);
    }
    // The three refusals ran on one account, so a single step by any of them would show here, as
    // would a single request below.
    EXPECT_EQ(account->generation(), 0);
    EXPECT_TRUE(transport->requests().empty());

    // A Google sign-in sends a nonce when it has one, and none otherwise.
    signIn(*account);
    // formEncode writes a missing value as an empty one, so a nonce pair passed on without a value
    // would show up here as a trailing "&nonce=".
    EXPECT_EQ(nlohmann::json::parse(textOf(transport->requests().back().body))["postBody"],
        "providerId=google.com&id_token=google-token");
}

TEST_F(CloudAccountTest, OnlyAWellFormedSignInReplyMakesASession)
{
    // A row without an error expects the decoder's failure. The lifetime is a string in the reply:
    // "0" decodes and is then refused for its value, while the bare number 60 already fails to
    // decode. "inf" has its own row because common number parsers accept it, and a test for more
    // than zero alone would let it through.
    const struct {
        const char* name;
        int status;
        std::string body;
        std::optional<Case> error;
    } cases[] = {
        { "zero lifetime", 200, signInReply("u", "r", "0"), Case::signInFailed },
        { "negative lifetime", 200, signInReply("u", "r", "-3600"), Case::signInFailed },
        { "word lifetime", 200, signInReply("u", "r", "hour"), Case::signInFailed },
        { "infinite lifetime", 200, signInReply("u", "r", "inf"), Case::signInFailed },
        { "empty uid", 200, signInReply("", "r"), Case::signInFailed },
        { "empty refresh token", 200, signInReply("u", ""), Case::signInFailed },
        { "refused", 400, errorReply("INVALID_IDP_RESPONSE"), Case::signInFailed },
        { "redirect", 302, signInReply(), Case::signInFailed },
        { "not json", 200, "<html>", std::nullopt },
        { "number lifetime", 200,
            R"({"localId":"u","idToken":"i","refreshToken":"r","expiresIn":60})", std::nullopt },
    };
    // The rows share one keychain, so a row that wrongly saved a session would also hand it to the
    // account of the next row.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto account = makeAccount();
        transport->reply(testCase.status, testCase.body);
        const auto failure
            = TaskRunner::finish(account->signIn(CloudAccount::Provider::google, "token"));
        if (testCase.error) {
            EXPECT_EQ(vaultErrorCase(failure), testCase.error);
        } else {
            // A 200 body that does not decode fails with the decoder's own error.
            EXPECT_THROW(std::rethrow_exception(failure), JsonDecodeError);
        }
        EXPECT_FALSE(account->hasSession());
        EXPECT_FALSE(saved());
    }

    auto account = makeAccount();
    // Fractions of a second count. Cut to whole seconds, "0.5" would become 0 and be refused like
    // the zero lifetime above; kept, it gives an expiry 500 ms from now.
    transport->reply(200, signInReply("u", "r", "0.5"));
    ASSERT_FALSE(TaskRunner::finish(account->signIn(CloudAccount::Provider::google, "token")));
    EXPECT_EQ(account->session()->expiresAt, clock.now() + 500ms);
}

TEST_F(CloudAccountTest, AReplyThatArrivesAfterAnotherSignInOrASignOutStoresNothing)
{
    for (const bool signOutMeanwhile : { false, true }) {
        SCOPED_TRACE(signOutMeanwhile ? "sign-out" : "second sign-in");
        auto account = makeAccount();
        // Closed before the call, so the first sign-in has sent its request but cannot see the
        // reply until the gate opens.
        transport->gate.close();
        transport->reply(200, signInReply("first", "refresh-first"));
        // A QCoro task runs at once up to its first suspension, so the request is already out when
        // this line returns.
        auto first = account->signIn(CloudAccount::Provider::google, "first-token");
        if (signOutMeanwhile) {
            account->signOut();
        } else {
            // Queued once the first request is out, which keeps each reply with its own call.
            transport->reply(200, signInReply("second", "refresh-second"));
            auto second = account->signIn(CloudAccount::Provider::google, "second-token");
            // Opening the gate lets both replies through. The later sign-in must win whichever of
            // the two resumes first.
            transport->gate.open();
            EXPECT_FALSE(TaskRunner::finish(std::move(second)));
        }
        transport->gate.open();
        // A sign-in that was overtaken ends as a cancellation and not as a failure, so its caller
        // has no error to show.
        EXPECT_TRUE(TaskRunner::isCancellation(TaskRunner::finish(std::move(first))));
        if (signOutMeanwhile) {
            EXPECT_FALSE(account->hasSession());
            EXPECT_FALSE(saved());
        } else {
            EXPECT_EQ(account->session()->uid, "second");
            EXPECT_EQ(saved()->uid, "second");
        }
        // Clears the shared keychain for the next round. In the sign-out round the account is
        // already signed out, so this also needs signOut to accept a second call.
        account->signOut();
    }
}

TEST_F(CloudAccountTest, ALaunchRestoresTheSavedSessionAndOneRefreshServesEveryCaller)
{
    save("uid-1", "refresh-1");
    auto account = makeAccount();
    ASSERT_TRUE(account->hasSession());
    // The ID token is not part of the saved item, so a restored session starts with an empty one
    // and the first caller needs a refresh.
    EXPECT_TRUE(account->session()->idToken.empty());

    // Keeps the refresh unfinished while the second caller arrives. With an open gate the first
    // could finish early, and the second would be served from the fresh session without sharing
    // anything.
    transport->gate.close();
    transport->reply(200, refreshReply("uid-1", "refresh-2", "3600"));
    Waiter first;
    Waiter second;
    auto firstTask = wait(account->authorizedSession(), first);
    auto secondTask = wait(account->authorizedSession(), second);
    // Two callers wait but one request is out: the second joined the refresh that the first had
    // started.
    EXPECT_EQ(transport->requests().size(), 1U);
    transport->gate.open();
    TaskRunner::finish(std::move(firstTask));
    TaskRunner::finish(std::move(secondTask));

    ASSERT_TRUE(first.session && second.session);
    EXPECT_EQ(first.session, second.session);
    EXPECT_EQ(first.session->idToken, "id-refresh-2");
    const HTTPSRequest& sent = transport->requests().front();
    EXPECT_EQ(sent.url, "https://securetoken.googleapis.com/v1/token?key=api%20key%2F1");
    EXPECT_EQ(
        FakeHTTPSTransport::header(sent, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(textOf(sent.body), "grant_type=refresh_token&refresh_token=refresh-1");
    // The platform may replace the refresh token. The new one has to reach the keychain, or the
    // next launch would start from the old one.
    EXPECT_EQ(saved()->refreshToken, "refresh-2");
}

TEST_F(CloudAccountTest, ATokenWithSixtySecondsLeftIsRefreshedAndOneWithSixtyOneIsNot)
{
    auto account = makeAccount();
    signIn(*account);
    // The sign-in gave 3600 seconds, so 61 are left. No reply is queued: the one request counted
    // below is the sign-in itself.
    clock.advance(3600s - 61s);
    Waiter early;
    TaskRunner::finish(wait(account->authorizedSession(), early));
    EXPECT_EQ(transport->requests().size(), 1U);
    EXPECT_EQ(early.session, account->session());

    // One more second leaves exactly 60, which already counts as due: the limit is inclusive.
    clock.advance(1s);
    transport->reply(200, refreshReply("uid-1", "refresh-1"));
    Waiter due;
    TaskRunner::finish(wait(account->authorizedSession(), due));
    EXPECT_EQ(transport->requests().size(), 2U);
    ASSERT_TRUE(due.session);
    // The new lifetime runs from the time of the refresh. Added to the old expiry, it would end 60
    // seconds later than this.
    EXPECT_EQ(due.session->expiresAt, clock.now() + 1h);
}

TEST_F(CloudAccountTest, TheKeychainItemIsRewrittenOnlyWhenTheRefreshTokenChanged)
{
    save("uid-1", "refresh-1");
    auto account = makeAccount();
    // The reply brings the refresh token that is already saved. The session gets a new ID token
    // and expiry, neither of which is stored, so there is nothing to write.
    transport->reply(200, refreshReply("uid-1", "refresh-1"));
    Waiter same;
    TaskRunner::finish(wait(account->authorizedSession(), same));
    ASSERT_TRUE(same.session);
    // Storing may take the form of an update or an add, so both are counted; reads are left out.
    // The item saved by the fixture does not appear in this log, as the zero below shows.
    const auto writes = [this] {
        return std::count_if(
            keychain.items.calls().begin(), keychain.items.calls().end(), [](auto operation) {
                return operation == FakeKeychainBackend::Operation::update
                    || operation == FakeKeychainBackend::Operation::add;
            });
    };
    EXPECT_EQ(writes(), 0);

    // Uses up the whole lifetime, so the next call has to refresh again.
    clock.advance(1h);
    transport->reply(200, refreshReply("uid-1", "refresh-2"));
    Waiter rotated;
    TaskRunner::finish(wait(account->authorizedSession(), rotated));
    EXPECT_EQ(writes(), 1);

    // The next launch starts from the new one.
    account.reset();
    auto relaunched = makeAccount();
    EXPECT_EQ(relaunched->session()->refreshToken, "refresh-2");
}

TEST_F(CloudAccountTest, ARevokedRefreshTokenSignsOutButAnyOtherRefusalKeepsTheSession)
{
    // The code must match exactly. Text after it or another letter case is no revocation, and
    // neither is a reply that has the code directly as its "error" value. This keeps a user signed
    // in whenever the refusal is not clearly about the account or its token.
    const struct {
        std::string body;
        bool signsOut;
    } cases[] = {
        { errorReply("TOKEN_EXPIRED"), true },
        { errorReply("USER_DISABLED"), true },
        { errorReply("USER_NOT_FOUND"), true },
        { errorReply("INVALID_REFRESH_TOKEN"), true },
        { errorReply("TOKEN_EXPIRED : the token expired"), false },
        { errorReply("token_expired"), false },
        { errorReply("QUOTA_EXCEEDED"), false },
        { R"({"error":"USER_DISABLED"})", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.body);
        // Saved anew in each round, because a row that signs out removes the item.
        save("uid-1", "refresh-1");
        auto account = makeAccount();
        const auto generation = account->generation();
        transport->reply(400, testCase.body);
        Waiter waiter;
        TaskRunner::finish(wait(account->authorizedSession(), waiter));
        if (testCase.signsOut) {
            EXPECT_EQ(vaultErrorCase(waiter.failure), Case::signInRequired);
            EXPECT_FALSE(account->hasSession());
            EXPECT_FALSE(saved());
            // A revocation counts as a sign-out and moves the generation by one, while the
            // refusals below leave it where it was.
            EXPECT_EQ(account->generation(), generation + 1);
        } else {
            EXPECT_EQ(vaultErrorCase(waiter.failure), Case::signInFailed);
            EXPECT_TRUE(account->hasSession());
            EXPECT_TRUE(saved());
            EXPECT_EQ(account->generation(), generation);
        }
    }
}

TEST_F(CloudAccountTest, ARefreshForAnotherUserOrAnyOtherStatusFailsAndKeepsTheSession)
{
    // Neither another user's tokens nor a zero lifetime may replace the session, even with status
    // 200. TOKEN_EXPIRED signs out with status 400 in the test above, but not with 500: the status
    // counts as well as the code.
    const std::pair<int, std::string> replies[] = {
        { 200, refreshReply("someone-else", "refresh-2") },
        { 200, refreshReply("uid-1", "refresh-2", "0") },
        { 500, errorReply("TOKEN_EXPIRED") },
        { 302, "" },
    };
    for (const auto& [status, body] : replies) {
        SCOPED_TRACE(body);
        save("uid-1", "refresh-1");
        auto account = makeAccount();
        transport->reply(status, body);
        Waiter waiter;
        TaskRunner::finish(wait(account->authorizedSession(), waiter));
        EXPECT_EQ(vaultErrorCase(waiter.failure), Case::signInFailed);
        // The old refresh token stays in place, so a later call can try again.
        EXPECT_EQ(account->session()->refreshToken, "refresh-1");
    }
    // The transport's own failure passes through unchanged.
    auto account = makeAccount();
    // No save is needed here, because the failed refreshes above left the item in the keychain.
    transport->fail(std::make_exception_ptr(TransportError(TransportError::Kind::timedOut)));
    Waiter waiter;
    TaskRunner::finish(wait(account->authorizedSession(), waiter));
    EXPECT_THROW(std::rethrow_exception(waiter.failure), TransportError);
    EXPECT_TRUE(account->hasSession());
}

TEST_F(CloudAccountTest, ACancelledWaiterFailsSilentlyWhileTheOthersGetTheRefresh)
{
    save("uid-1", "refresh-1");
    auto account = makeAccount();
    transport->gate.close();
    transport->reply(200, refreshReply("uid-1", "refresh-2"));
    CancellationSource giveUp;
    Waiter cancelled;
    Waiter patient;
    // The waiter that gives up is the one that started the refresh. This is the harder case: a
    // refresh tied to its starter's token would end with it and fail the patient waiter too.
    auto cancelledTask = wait(account->authorizedSession(giveUp.token()), cancelled);
    auto patientTask = wait(account->authorizedSession(), patient);
    giveUp.cancel();
    // Giving up neither stops the refresh nor ends the wait before it.
    EXPECT_EQ(transport->held(), 1);
    transport->gate.open();
    TaskRunner::finish(std::move(cancelledTask));
    TaskRunner::finish(std::move(patientTask));
    EXPECT_TRUE(TaskRunner::isCancellation(cancelled.failure));
    ASSERT_TRUE(patient.session);
    EXPECT_EQ(patient.session->refreshToken, "refresh-2");
    EXPECT_EQ(transport->requests().size(), 1U);
}

TEST_F(CloudAccountTest, SigningOutDuringARefreshCancelsItAndStoresNothingItBrings)
{
    save("uid-1", "refresh-1");
    auto account = makeAccount();
    transport->gate.close();
    transport->reply(200, refreshReply("uid-1", "refresh-2"));
    Waiter waiter;
    auto task = wait(account->authorizedSession(), waiter);
    account->signOut();
    // The gate is still closed, so the waiter must be released by the sign-out itself. Waiting for
    // the reply, it would not finish here.
    TaskRunner::finish(std::move(task));
    EXPECT_TRUE(TaskRunner::isCancellation(waiter.failure));
    EXPECT_FALSE(account->hasSession());
    EXPECT_FALSE(saved());
    transport->gate.open();
}

TEST_F(CloudAccountTest, KeychainFailuresLeaveTheSessionAsItWas)
{
    auto account = makeAccount();
    signIn(*account, "uid-1", "refresh-1");
    // The removal fails, so signOut throws and keeps the session in memory. If it dropped the
    // session first, the user would look signed out until the next launch restored the item.
    keychain.items.answer(FakeKeychainBackend::Operation::remove, KeychainStatus::ioError);
    EXPECT_THROW(account->signOut(), VaultError);
    EXPECT_TRUE(account->hasSession());
    EXPECT_EQ(account->generation(), 1);

    // An item exists from the first sign-in, so storing the next session is an update. The
    // platform accepts uid-2 but the write fails, and the account stays with uid-1, in step with
    // what the keychain still holds.
    keychain.items.answer(FakeKeychainBackend::Operation::update, KeychainStatus::ioError);
    transport->reply(200, signInReply("uid-2", "refresh-2"));
    const auto failure
        = TaskRunner::finish(account->signIn(CloudAccount::Provider::google, "google-token"));
    EXPECT_EQ(vaultErrorCase(failure), Case::keychain);
    EXPECT_EQ(account->session()->uid, "uid-1");

    // An unreadable item at launch is no session, and no error.
    VaultFixtures::FakeKeychain locked;
    locked.items.answer(
        FakeKeychainBackend::Operation::copyData, KeychainStatus::interactionNotAllowed);
    // Built directly, because this account needs the locked keychain and not the fixture's.
    CloudAccount relaunched(configuration(), locked.keychain, transport, &clock);
    EXPECT_FALSE(relaunched.hasSession());
    // This item can be read but has no refresh token, so it could never be refreshed and counts as
    // no session.
    save("uid-1", "");
    EXPECT_FALSE(makeAccount()->hasSession());
}

TEST(CloudAccountHelpers, FormEncodingEscapesAllButTheUnreservedCharacters)
{
    // A space becomes %20 and not "+", a missing value still writes its name and "=", and text
    // outside ASCII is escaped byte by byte in UTF-8: "é" is the two bytes C3 A9.
    const auto form = CloudAccount::formEncode(
        { { "a", "x y+z/w=v" }, { "b", "-._~AZaz09" }, { "c", std::nullopt }, { "d", "é" } });
    EXPECT_EQ(
        std::string(form.begin(), form.end()), "a=x%20y%2Bz%2Fw%3Dv&b=-._~AZaz09&c=&d=%C3%A9");
}

TEST(CloudAccountHelpers, TheAppleNonceIsBase64OfThirtyTwoBytesAndItsDigest)
{
    const auto nonce = CloudAccount::appleNonce();
    const std::string raw(nonce.raw.begin(), nonce.raw.end());
    // Base64 writes each group of three bytes as four characters. 32 bytes are ten full groups and
    // two bytes over, so 11 groups make 44 characters and the last one is a single "=". The digest
    // below is taken over this text, not over the 32 bytes.
    EXPECT_EQ(raw.size(), 44U);
    EXPECT_EQ(raw.back(), '=');
    // Qt's own SHA-256 and hex: an oracle independent of the digest and the hex writer checked.
    EXPECT_EQ(nonce.hashed,
        QCryptographicHash::hash(QByteArray::fromStdString(raw), QCryptographicHash::Sha256)
            .toHex()
            .toStdString());
    // A second call must give another nonce; a fixed or cached value would fail here.
    EXPECT_NE(CloudAccount::appleNonce().hashed, nonce.hashed);
}

} // namespace
} // namespace tallykeep
