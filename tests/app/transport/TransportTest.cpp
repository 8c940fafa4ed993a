// The HTTPS transport against the real test service over loopback TLS: replies come back as they
// are (redirects included, never followed), silence, size and our own aborts end the way the
// clients rely on, and trust comes only from the system and the configured extra anchors.
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "TaskRunner.h"
#include "TestService.h"
#include "TransportErrorKind.h"
#include "runtime/OperationCancelled.h"
#include "transport/NetworkTransport.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

class TransportTest : public ::testing::Test {
protected:
    HTTPSRequest request(std::string method, std::string path) const
    {
        HTTPSRequest built;
        built.method = std::move(method);
        built.url = service.origin() + path;
        return built;
    }

    // The reply, or the failure in thrown.
    std::optional<HTTPSReply> send(HTTPSTransport& transport, HTTPSRequest built,
        CancellationToken cancellation = {}, std::exception_ptr* thrown = nullptr)
    {
        std::optional<HTTPSReply> reply;
        const auto failure = TaskRunner::finish(
            [](HTTPSTransport& transport, HTTPSRequest built, CancellationToken cancellation,
                std::optional<HTTPSReply>& reply) -> QCoro::Task<void> {
                reply = co_await transport.send(std::move(built), std::move(cancellation));
            }(transport, std::move(built), std::move(cancellation), reply));
        if (thrown != nullptr) {
            *thrown = failure;
        }
        return reply;
    }

    TestService service;
};

TEST_F(TransportTest, ARedirectIsTheReplyAndItsTargetIsNeverAsked)
{
    const auto transport = service.transport();
    const std::pair<const char*, const char*> requests[]
        = { { "GET", "/v1/vault" }, { "PUT", "/v1/vault" }, { "POST", "/v1/token" } };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method);
        service.fault(method, path, "status", 302);
        const auto reply = send(*transport, request(method, path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 302);
    }
    EXPECT_EQ(service.count("GET", "/redirect-target") + service.count("PUT", "/redirect-target")
            + service.count("POST", "/redirect-target"),
        0);
}

TEST_F(TransportTest, StatusesAndBodiesComeBackAsTheyAre)
{
    const auto transport = service.transport();
    // Qt reports each of these as an error of its own; every one is still a reply.
    for (const int status : { 400, 403, 404, 409, 413, 429, 500, 503 }) {
        SCOPED_TRACE(status);
        service.fault("GET", "/v1/vault", "status", status);
        const auto reply = send(*transport, request("GET", "/v1/vault"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, status);
        EXPECT_NE(reply->text().find("INJECTED_FAULT"), std::string_view::npos);
    }

    const auto unauthorized = send(*transport, request("GET", "/v1/vault"));
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->status, 401);
    EXPECT_FALSE(unauthorized->oversized);
}

TEST_F(TransportTest, ABodyCutShortOrDroppedIsAConnectionLostAndNeverSentAgain)
{
    const auto transport = service.transport();
    const std::pair<const char*, const char*> requests[]
        = { { "GET", "/v1/vault" }, { "PUT", "/v1/vault" }, { "POST", "/v1/token" } };
    // A connection closed before any reply too: the service may have acted on the request.
    for (const char* action : { "truncate", "apply-then-drop", "apply-then-close" }) {
        for (const auto& [method, path] : requests) {
            SCOPED_TRACE(std::string(action) + " " + method);
            service.fault(method, path, action);
            const int before = service.count(method, path);
            std::exception_ptr failure;
            EXPECT_FALSE(send(*transport, request(method, path), {}, &failure));
            EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::connectionLost);
            EXPECT_EQ(service.count(method, path) - before, 1);
        }
    }
    // The connection after a cut-short one works as before.
    const auto next = send(*transport, request("GET", "/v1/vault"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 401);
}

TEST_F(TransportTest, ABodyOverTheLimitIsNotReadOn)
{
    const auto transport = service.transport();
    service.fault("GET", "/v1/vault", "oversize");
    auto limited = request("GET", "/v1/vault");
    limited.maxReplySize = 4096;
    const auto reply = send(*transport, limited);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->oversized);
    EXPECT_TRUE(reply->body.empty());
}

TEST_F(TransportTest, TwentySecondsOfSilenceIsATimeout)
{
    FakeClock clock;
    const auto transport = service.transport(&clock);
    service.fault("GET", "/v1/vault", "hold");
    std::exception_ptr failure;
    QTimer::singleShot(0, [&clock, this] {
        // Once the request waits at the service, the silence begins.
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        clock.advance(std::chrono::seconds(19));
        EXPECT_EQ(service.held(), 1);
        clock.advance(std::chrono::seconds(1));
    });
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::timedOut);
    service.release();
}

TEST_F(TransportTest, ABodyThatTricklesInEndsAtTheDeadline)
{
    FakeClock clock;
    const auto transport = service.transport(&clock);
    service.fault("GET", "/v1/vault", "trickle");
    bool ended = false;
    QTimer::singleShot(0, [&clock, &ended] {
        // A second of the clock passes while a few bytes come in: the silence never lasts, only
        // the deadline can end the request before the body does.
        for (int second = 0; second < 90 && !ended; ++second) {
            QTest::qWait(20);
            clock.advance(std::chrono::seconds(1));
        }
    });
    std::optional<HTTPSReply> reply;
    const auto failure = TaskRunner::finish(
        [](HTTPSTransport& transport, HTTPSRequest built, std::optional<HTTPSReply>& reply,
            bool& ended) -> QCoro::Task<void> {
            const auto end = qScopeGuard([&ended] { ended = true; });
            reply = co_await transport.send(std::move(built), {});
        }(*transport, request("GET", "/v1/vault"), reply, ended));
    EXPECT_FALSE(reply);
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::timedOut);
}

TEST_F(TransportTest, OurOwnAbortIsTheSilentCancellation)
{
    const auto transport = service.transport();
    service.fault("GET", "/v1/vault", "hold");
    CancellationSource source;
    QTimer::singleShot(0, [&source, this] {
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        source.cancel();
    });
    std::exception_ptr failure;
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), source.token(), &failure));
    EXPECT_TRUE(TaskRunner::isCancellation(failure));
    service.release();

    // A request whose caller already gave up is not sent at all.
    const int before = service.count("GET", "/v1/vault");
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), source.token(), &failure));
    EXPECT_TRUE(TaskRunner::isCancellation(failure));
    EXPECT_EQ(service.count("GET", "/v1/vault"), before);
}

TEST_F(TransportTest, TrustComesFromTheSystemAndTheConfiguredAnchorsOnly)
{
    NetworkTransport systemOnly;
    std::exception_ptr failure;
    EXPECT_FALSE(send(systemOnly, request("GET", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::secureConnectionFailed);
    EXPECT_EQ(service.count("GET", "/v1/vault"), 0);

    const auto trusting = service.transport();
    EXPECT_TRUE(send(*trusting, request("GET", "/v1/vault")));
}

TEST_F(TransportTest, LaterConnectionsResumeTheSessionAndStillSendOnce)
{
    const auto resumed = [this] { return service.control("status")["tls"]["resumed"].get<int>(); };
    const auto transport = service.transport();
    const int before = resumed();
    ASSERT_TRUE(send(*transport, request("GET", "/v1/vault")));
    EXPECT_EQ(resumed(), before);

    // A connection that loses its reply resumes too, and its request is still sent once.
    service.fault("PUT", "/v1/vault", "apply-then-close");
    std::exception_ptr failure;
    EXPECT_FALSE(send(*transport, request("PUT", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::connectionLost);
    EXPECT_EQ(service.count("PUT", "/v1/vault"), 1);
    for (int next = 0; next < 3; ++next) {
        ASSERT_TRUE(send(*transport, request("GET", "/v1/vault")));
    }
    EXPECT_EQ(resumed(), before + 4);

    // Another transport, with trust of its own, starts afresh.
    const auto other = service.transport();
    ASSERT_TRUE(send(*other, request("GET", "/v1/vault")));
    EXPECT_EQ(resumed(), before + 4);
}

TEST_F(TransportTest, OnlyHttpsURLsWithAHostAreSent)
{
    const auto transport = service.transport();
    for (const std::string& url :
        { "http://127.0.0.1:" + std::to_string(service.port()) + "/v1/vault",
            "HTTPS://127.0.0.1:" + std::to_string(service.port()) + "/v1/vault",
            std::string("https:///v1/vault") }) {
        SCOPED_TRACE(url);
        HTTPSRequest plain;
        plain.url = url;
        std::exception_ptr failure;
        EXPECT_FALSE(send(*transport, plain, {}, &failure));
        EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::unsupportedURL);
    }
}

} // namespace
} // namespace tallykeep
