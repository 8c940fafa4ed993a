// When updates are offered, and what a check trusts: the configuration read from the Info
// dictionary, and feeds served over real loopback TLS through the program's transport.
#include <QByteArray>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "FakeClock.h"
#include "FakeHTTPSTransport.h"
#include "FeedServer.h"
#include "TaskRunner.h"
#include "info/InfoDictionary.h"
#include "transport/NetworkTransport.h"
#include "update/Updater.h"

namespace tallykeep {
namespace {

using updatetest::FeedServer;
using updatetest::FeedSigner;
using Outcome = UpdateCheck::Outcome;

// 32 bytes 00..1f, and 31 and 33 bytes of the same run.
const char* const validKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// All three keys are 44 characters long in Base64, with one, two and no padding signs, so the
// length of the text cannot tell them apart; only the decoded size can.
const char* const shortKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
const char* const longKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";

// A null argument leaves its entry out altogether, while any other JSON type is stored as it is,
// which lets the cases cover both missing and wrongly typed values.
InfoDictionary infoWith(nlohmann::json feed, nlohmann::json key)
{
    nlohmann::json values = nlohmann::json::object();
    if (!feed.is_null()) {
        values["UpdateFeedURL"] = std::move(feed);
    }
    if (!key.is_null()) {
        values["UpdatePublicKey"] = std::move(key);
    }
    return InfoDictionary(std::move(values));
}

TEST(UpdateConfiguration, IsPresentOnlyForAnHttpsFeedAndA32ByteKey)
{
    const std::string feed = "https://updates.example.org/tallykeep/feed.json";
    // Each refused case but "no keys" spoils just one of the two values. The key with a line break
    // is the valid key otherwise, so a decoder that skips white space would wrongly accept it, and
    // the key that is not Base64 still has the usual 44 characters.
    const struct {
        const char* name;
        nlohmann::json feed;
        nlohmann::json key;
        bool configured;
    } cases[] = {
        { "valid", feed, validKey, true },
        { "no keys", nullptr, nullptr, false },
        { "no feed", nullptr, validKey, false },
        { "no key", feed, nullptr, false },
        { "http feed", "http://updates.example.org/feed.json", validKey, false },
        { "upper-case scheme", "HTTPS://updates.example.org/feed.json", validKey, false },
        { "feed without scheme", "updates.example.org/feed.json", validKey, false },
        { "feed not a URL", "https://updates example.org/", validKey, false },
        { "feed not text", 443, validKey, false },
        { "31-byte key", feed, shortKey, false },
        { "33-byte key", feed, longKey, false },
        { "key with a line break", feed, "AAECAwQFBgcICQoLDA0ODxAREhMU\nFRYXGBkaGxwdHh8=", false },
        { "key not Base64", feed, "not a key at all, not a key at all, not a k=", false },
        { "key not text", feed, nlohmann::json::array({ 1, 2 }), false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto info = infoWith(testCase.feed, testCase.key);
        const auto configuration = UpdateConfiguration::fromInfo(info);
        EXPECT_EQ(configuration.has_value(), testCase.configured);
        // The factory has to agree with the parser: without a valid configuration there is no
        // updater at all.
        EXPECT_EQ(Updater::configured(info, std::make_shared<FakeHTTPSTransport>(), "0.1.0", {})
                != nullptr,
            testCase.configured);
        if (configuration) {
            EXPECT_EQ(configuration->feedURL.toStdString(), feed);
            // The first and last bytes of the run 00..1f show that the key was decoded whole and
            // in order.
            EXPECT_EQ(configuration->publicKey[0], 0x00);
            EXPECT_EQ(configuration->publicKey[31], 0x1f);
        }
    }
}

// The values are pasted in without escaping, so they must not contain quotes or backslashes.
// Starting from a QByteArray is what makes the plus signs concatenate.
QByteArray item(const char* version, const char* page = "https://example.org/tallykeep")
{
    return QByteArray(R"({"version":")") + version + R"(","downloadPage":")" + page + R"("})";
}

// GoogleTest builds a new fixture for each test, so each one starts with its own server, signing
// key, request count and empty list of opened pages.
class UpdaterTest : public testing::Test {
protected:
    // An updater whose transport trusts the feed server, on the clock given.
    std::unique_ptr<Updater> updaterFor(const Clock* clock = nullptr)
    {
        return std::make_unique<Updater>(
            UpdateConfiguration {
                m_server.url(QStringLiteral("/feed.json")), m_signer.publicKey() },
            std::make_shared<NetworkTransport>(
                TransportSettings { { m_server.certificate() }, clock }),
            QStringLiteral("1.4.2"), [this](const QUrl& url) {
                // The page is recorded instead of being opened, and true reports success to the
                // updater.
                m_opened.push_back(url);
                return true;
            });
    }

    // Each call uses a new updater, so no state of an earlier check carries over. The wait runs
    // the event loop while the server answers on its own threads, and the updater outlives the
    // wait.
    UpdateCheck check(FeedServer::Reply reply)
    {
        m_server.setReply(std::move(reply));
        auto updater = updaterFor();
        return QCoro::waitFor(updater->checkForUpdates());
    }

    FeedServer m_server;
    FeedSigner m_signer;
    std::vector<QUrl> m_opened;
};

// 1.10.0 is newer than the running 1.4.2 only if the parts compare as numbers, 10 against 4;
// compared as text it would be older. The query in the page address has to reach the opener
// unchanged.
TEST_F(UpdaterTest, ANewerSignedVersionIsOfferedAndItsPageOpened)
{
    const auto updater = updaterFor();
    m_server.setReply({ 200, m_signer.feed(item("1.10.0", "https://example.org/get?v=1.10")) });

    const auto result = QCoro::waitFor(updater->checkForUpdates());
    ASSERT_EQ(result.outcome, Outcome::available);
    EXPECT_EQ(result.version, QStringLiteral("1.10.0"));
    EXPECT_TRUE(updater->openDownloadPage(result));
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], QUrl(QStringLiteral("https://example.org/get?v=1.10")));
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsUpToDate)
{
    for (const auto* version : { "1.4.2", "1.4.2.0", "1.4", "0.9.99", "1.3.10" }) {
        SCOPED_TRACE(version);
        EXPECT_EQ(check({ 200, m_signer.feed(item(version)) }).outcome, Outcome::upToDate);
    }
}

TEST_F(UpdaterTest, RefusesFeedsThatAreNotSignedAndSensible)
{
    const FeedSigner stranger;
    const auto newer = item("2.0.0");
    // This signature is genuine and from the right key, but made over 2.0.1, so only a check
    // against the actual item bytes can refuse it.
    const auto otherSignature = m_signer.sign(item("2.0.1")).toBase64();
    // Where the fault lies outside the feed itself, the body is a properly signed newer version,
    // so the status or the size alone has to cause the refusal. The oversized body only adds
    // spaces, which JSON allows after a value.
    const std::pair<const char*, FeedServer::Reply> cases[] = {
        { "signed by another key", { 200, stranger.feed(newer) } },
        { "item changed after signing",
            { 200,
                R"({"item":")" + newer.toBase64() + R"(","signature":")" + otherSignature
                    + R"("})" } },
        { "no signature", { 200, R"({"item":")" + newer.toBase64() + R"("})" } },
        { "not JSON", { 200, "<rss/>" } },
        { "page over http", { 200, m_signer.feed(item("2.0.0", "http://example.org/")) } },
        { "version with a suffix", { 200, m_signer.feed(item("2.0.0-beta")) } },
        { "redirect",
            { 302, m_signer.feed(newer),
                { { "Location", m_server.url("/other.json").toUtf8() } } } },
        { "server error", { 500, m_signer.feed(newer) } },
        { "body over the limit",
            { 200,
                m_signer.feed(newer)
                    + QByteArray(static_cast<qsizetype>(Updater::maxFeedSize), ' ') } },
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        const int before = m_server.requestCount();
        // Comparing with a default result also shows that no version or page from the refused feed
        // leaks out.
        EXPECT_EQ(check(reply), UpdateCheck {});
        // Exactly one more request proves that the feed was fetched and refused on its content,
        // and that the redirect was not followed: its target is this same server, which would have
        // counted it.
        EXPECT_EQ(m_server.requestCount(), before + 1);
    }
    // A result that offers nothing must not reach the opener.
    EXPECT_FALSE(updaterFor()->openDownloadPage(UpdateCheck {}));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(UpdaterTest, AServerCertificateNobodyVouchesForIsRefused)
{
    m_server.setReply({ 200, m_signer.feed(item("2.0.0")) });
    // This transport is not given the server's certificate, unlike the one from updaterFor().
    Updater updater(
        UpdateConfiguration { m_server.url(QStringLiteral("/feed.json")), m_signer.publicKey() },
        std::make_shared<NetworkTransport>(), QStringLiteral("1.4.2"), {});

    EXPECT_EQ(QCoro::waitFor(updater.checkForUpdates()).outcome, Outcome::failed);
    // The feed itself would be accepted, so a count of zero shows that the refusal came during the
    // TLS handshake, before any HTTP request was sent.
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(UpdaterTest, AFeedThatTricklesInEndsTheCheckAtTheDeadline)
{
    FakeClock clock;
    const auto updater = updaterFor(&clock);
    FeedServer::Reply trickling;
    trickling.trickle = true;
    m_server.setReply(trickling);
    bool ended = false;
    std::chrono::nanoseconds endedAt {};
    // The timer fires once the event loop runs, after the check has been started. Waiting in
    // nested event loops lets network data arrive between the steps, and the limit of 90 steps
    // ends the loop even if the check never does.
    QTimer::singleShot(0, [&clock, &ended] {
        // A second of the clock passes while a byte or so comes in: the silence never lasts,
        // only the deadline can end the check.
        for (int second = 0; second < 90 && !ended; ++second) {
            // The server sends a space about every 10 ms, so 20 ms of real time leave room for
            // data within each second of the fake clock.
            QTest::qWait(20);
            clock.advance(std::chrono::seconds(1));
        }
    });
    // Starting from "available" means that a result which was never assigned fails the test
    // instead of passing as a failed check.
    UpdateCheck result { Outcome::available, {}, {} };
    // The coroutine takes its state as parameters because its frame keeps those, whereas captures
    // would be reached through the lambda object and be lost with it.
    ASSERT_FALSE(TaskRunner::finish(
        [](Updater& updater, UpdateCheck& result, bool& ended, std::chrono::nanoseconds& endedAt,
            const FakeClock& clock) -> QCoro::Task<void> {
            // The guard runs however the coroutine body ends. It stops the timer loop and notes
            // the time at once, before the loop advances the clock again.
            const auto end = qScopeGuard([&] {
                ended = true;
                endedAt = clock.monotonic();
            });
            result = co_await updater.checkForUpdates();
        }(*updater, result, ended, endedAt, clock)));
    EXPECT_EQ(result.outcome, Outcome::failed);
    // The reading is compared directly with a duration, so the clock has to start at zero. It
    // moves in whole seconds, hence the two seconds of slack above the deadline.
    EXPECT_GE(endedAt, HTTPSRequest::defaultDeadline);
    EXPECT_LT(endedAt, HTTPSRequest::defaultDeadline + std::chrono::seconds(2));
    EXPECT_TRUE(updater->canCheck());
}

TEST_F(UpdaterTest, CannotCheckWhileACheckRuns)
{
    const auto updater = updaterFor();
    m_server.setReply({ 200, m_signer.feed(item("2.0.0")) });
    QSignalSpy changes(updater.get(), &Updater::canCheckChanged);

    // The task runs up to its first suspension as soon as it is called, so the updater is already
    // busy on the next line.
    auto first = updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheck());
    // The second call fails without disturbing the first, which still ends with its offer.
    EXPECT_EQ(QCoro::waitFor(updater->checkForUpdates()).outcome, Outcome::failed);
    EXPECT_EQ(QCoro::waitFor(std::move(first)).outcome, Outcome::available);
    EXPECT_TRUE(updater->canCheck());
    // One change is signalled when the first check starts and one when it ends; the refused call
    // must add none.
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace tallykeep
