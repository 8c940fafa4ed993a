// The snapshot client over scripted replies: the requests it builds, and which reply of the
// service means what: a snapshot, none, a conflict, sign in again, a damaged backup or an
// unavailable service.
#include <gtest/gtest.h>

#include <limits>

#include "FakeHTTPSTransport.h"
#include "TaskRunner.h"
#include "VaultErrorCase.h"
#include "hosted/VaultSnapshotJson.h"
#include "remote/VaultAPI.h"
#include "transport/TransportError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Drives VaultAPI against a FakeHTTPSTransport that hands out queued replies and records the
// requests it gets. A test queues its replies first, then runs a call to its end through the
// fixture's fetch or save, which return the failure and fill an optional on success. The tests
// then compare the recorded request, the error case and the optional. Client and test share the
// one transport, so replies are used in the order they were queued and requests pile up across the
// clients of a test.
const std::string accessToken(43, 'A');

// Replies are built with VaultSnapshotJson's own encoder, so a refused row is refused for its
// revision, bytes or status and not for malformed JSON.
std::string body(std::uint64_t revision, const Bytes& ciphertext)
{
    return VaultSnapshotJson::encode(revision, ciphertext);
}

class VaultAPITest : public ::testing::Test {
protected:
    // The endpoint must be one that HTTPSEndpoint::parse accepts, since the result is dereferenced
    // at once. Each client made here shares the fixture's transport.
    VaultAPI client(const std::string& endpoint = "https://backup.example.org")
    {
        return VaultAPI(*HTTPSEndpoint::parse(endpoint), transport);
    }

    // Returns the exception the call ended with, or null. The snapshot is assigned after the
    // co_await, so a failed fetch leaves it as the caller passed it. The lambda captures nothing:
    // parameters are kept in the coroutine's frame, while captures would live in the lambda
    // object.
    std::exception_ptr fetch(VaultAPI& api, std::optional<VaultSnapshot>& snapshot,
        std::optional<std::string> idToken = "id-token")
    {
        return TaskRunner::finish([](VaultAPI& api, std::optional<VaultSnapshot>& snapshot,
                                      std::optional<std::string> idToken) -> QCoro::Task<void> {
            auto pending = api.fetch(accessToken, { "uid", std::move(idToken), {} });
            snapshot = co_await std::move(pending);
        }(api, snapshot, std::move(idToken)));
    }

    // Works as fetch does, with the new revision as the result. The ciphertext is taken by value
    // into the coroutine and moved on from there, so the caller's bytes stay intact for building
    // replies and for the next row.
    std::exception_ptr save(VaultAPI& api, const Bytes& ciphertext, std::uint64_t expected,
        std::optional<std::uint64_t>& revision, std::optional<std::string> idToken = "id-token")
    {
        return TaskRunner::finish([](VaultAPI& api, Bytes ciphertext, std::uint64_t expected,
                                      std::optional<std::uint64_t>& revision,
                                      std::optional<std::string> idToken) -> QCoro::Task<void> {
            auto pending = api.save(
                std::move(ciphertext), expected, accessToken, { "uid", std::move(idToken), {} });
            revision = co_await std::move(pending);
        }(api, ciphertext, expected, revision, std::move(idToken)));
    }

    // GoogleTest builds a new fixture for each test, so the request log starts empty in each.
    std::shared_ptr<FakeHTTPSTransport> transport = std::make_shared<FakeHTTPSTransport>();
};

TEST_F(VaultAPITest, BothRequestsGoToV1VaultUnderTheEndpointsPathWithBearerAndAccess)
{
    // With or without a trailing slash the URL has a single slash before "v1", and a port or path
    // prefix is kept.
    const std::pair<const char*, const char*> endpoints[] = {
        { "https://backup.example.org", "https://backup.example.org/v1/vault" },
        { "https://backup.example.org/", "https://backup.example.org/v1/vault" },
        { "https://backup.example.org/api", "https://backup.example.org/api/v1/vault" },
        { "https://backup.example.org:8443/api/", "https://backup.example.org:8443/api/v1/vault" },
    };
    // Chosen for their Base64: the bits of ff fb 01 split into 63, 63, 44 and 1, which spell
    // "//sB", so the body has slashes to escape.
    const Bytes ciphertext { 0xff, 0xfb, 0x01 };
    for (const auto& [endpoint, url] : endpoints) {
        SCOPED_TRACE(endpoint);
        auto api = client(endpoint);
        // The 404 answers the fetch and means no snapshot yet. The 200 answers the save, and
        // carries revision 1 because a save based on 0 must be echoed as 0 + 1.
        transport->reply(404);
        transport->reply(200, body(1, ciphertext));
        std::optional<VaultSnapshot> snapshot;
        std::optional<std::uint64_t> revision;
        ASSERT_FALSE(fetch(api, snapshot));
        ASSERT_FALSE(save(api, ciphertext, 0, revision));
        EXPECT_FALSE(snapshot);
        EXPECT_EQ(revision, 1U);

        const auto& requests = transport->requests();
        // The log grows by two requests a row, so this row's pair is the last two.
        const HTTPSRequest& get = requests[requests.size() - 2];
        const HTTPSRequest& put = requests.back();
        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(put.method, "PUT");
        for (const HTTPSRequest* request : { &get, &put }) {
            EXPECT_EQ(request->url, url);
            EXPECT_EQ(FakeHTTPSTransport::header(*request, "Authorization"), "Bearer id-token");
            EXPECT_EQ(FakeHTTPSTransport::header(*request, "X-Vault-Access"), accessToken);
        }
        EXPECT_EQ(FakeHTTPSTransport::header(get, "Content-Type"), "");
        EXPECT_TRUE(get.body.empty());
        EXPECT_EQ(FakeHTTPSTransport::header(put, "Content-Type"), "application/json");
        // The revision the change is based on, and every "/" of the Base64 escaped.
        EXPECT_EQ(textOf(put.body), R"({"ciphertext":"\/\/sB","revision":0})");
    }
}

TEST_F(VaultAPITest, WithoutAnIDTokenNothingIsSent)
{
    auto api = client();
    std::optional<VaultSnapshot> snapshot;
    std::optional<std::uint64_t> revision;
    EXPECT_EQ(vaultErrorCase(fetch(api, snapshot, std::nullopt)), Case::signInRequired);
    EXPECT_EQ(
        vaultErrorCase(save(api, Bytes { 1 }, 0, revision, std::nullopt)), Case::signInRequired);
    // No reply was queued either: both calls have to fail before they reach the transport.
    EXPECT_TRUE(transport->requests().empty());

    // The hosted service has no account of its own.
    std::optional<std::string> provider = "unset";
    // The provider starts with a value, so the check below passes only if the call really returned
    // none. Had it thrown, "unset" would remain.
    TaskRunner::finish(
        [](VaultAPI& api, std::optional<std::string>& provider) -> QCoro::Task<void> {
            provider = co_await api.providerAccountID();
        }(api, provider));
    EXPECT_FALSE(provider);
}

TEST_F(VaultAPITest, AFetchedSnapshotIsCheckedBeforeItIsBelieved)
{
    const Bytes small { 1, 2, 3 };
    // 524288 bytes is 512 KiB, the largest ciphertext accepted; the next line goes one byte over.
    const Bytes largest(524288, 7);
    const Bytes tooLarge(524289, 7);
    // A row with neither revision nor error is the 404: no snapshot, and no failure. Revisions run
    // from 1 to 2^63 - 1, the largest signed 64-bit value. The redirect carries a valid body, so
    // its status alone must refuse it, and a 409 has no conflict meaning for a fetch.
    const struct {
        const char* name;
        int status;
        std::string reply;
        std::optional<std::uint64_t> revision;
        std::optional<Case> error;
    } cases[] = {
        { "revision 1", 200, body(1, small), 1, std::nullopt },
        { "revision 2^63 - 1", 200, body(9223372036854775807ULL, small), 9223372036854775807ULL,
            std::nullopt },
        { "524288 bytes", 200, body(5, largest), 5, std::nullopt },
        { "empty ciphertext", 200, body(5, {}), 5, std::nullopt },
        { "revision 0", 200, body(0, small), std::nullopt, Case::invalidVault },
        { "revision 2^63", 200, body(9223372036854775808ULL, small), std::nullopt,
            Case::invalidVault },
        { "524289 bytes", 200, body(5, tooLarge), std::nullopt, Case::invalidVault },
        { "none", 404, "", std::nullopt, std::nullopt },
        { "signed out", 401, "", std::nullopt, Case::signInRequired },
        { "conflict", 409, "", std::nullopt, Case::syncUnavailable },
        { "redirect", 302, body(1, small), std::nullopt, Case::syncUnavailable },
        { "server error", 500, "", std::nullopt, Case::syncUnavailable },
        { "forbidden", 403, "", std::nullopt, Case::syncUnavailable },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto api = client();
        transport->reply(testCase.status, testCase.reply);
        std::optional<VaultSnapshot> snapshot;
        const auto failure = fetch(api, snapshot);
        EXPECT_EQ(vaultErrorCase(failure), testCase.error);
        EXPECT_EQ(snapshot ? std::optional(snapshot->revision) : std::nullopt, testCase.revision);
    }

    // A 200 body that does not decode fails with the decoder's own error.
    auto api = client();
    // Valid JSON, but without the ciphertext.
    transport->reply(200, R"({"revision":1})");
    std::optional<VaultSnapshot> snapshot;
    EXPECT_THROW(std::rethrow_exception(fetch(api, snapshot)), JsonDecodeError);
    // A reply too long to be any snapshot is refused unread.
    transport->responder = [](const HTTPSRequest&) { return HTTPSReply { 200, {}, true }; };
    // The reply's body is empty, so an attempt to decode it would end in JsonDecodeError. Getting
    // invalidVault shows that the flag was looked at first.
    EXPECT_EQ(vaultErrorCase(fetch(api, snapshot)), Case::invalidVault);
    // The transport's failure passes through unchanged.
    transport->fail(std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect)));
    // Callers can thus tell a connection that failed from a service that answered badly, which is
    // a VaultError.
    EXPECT_THROW(std::rethrow_exception(fetch(api, snapshot)), TransportError);
}

TEST_F(VaultAPITest, ASaveCountsOnlyWhenTheServiceEchoesExactlyWhatWasSent)
{
    const Bytes sent { 10, 20, 30, 40 };
    Bytes changed = sent;
    // Turns 30 into 31 and keeps the length, so comparing sizes would not notice the change.
    changed[2] ^= 1;
    // Every row saves on top of revision 7, so only 8 with the same bytes counts. An echo of 7 or
    // 9 is refused although its bytes match. Unlike in a fetch, 409 is a lost race here, and 404
    // is an unavailable service, not an empty one.
    const struct {
        const char* name;
        int status;
        std::string reply;
        std::optional<Case> error;
    } cases[] = {
        { "echo", 200, body(8, sent), std::nullopt },
        { "same revision", 200, body(7, sent), Case::invalidVault },
        { "revision skipped", 200, body(9, sent), Case::invalidVault },
        { "one byte changed", 200, body(8, changed), Case::invalidVault },
        { "conflict", 409, "", Case::syncConflict },
        { "signed out", 401, "", Case::signInRequired },
        { "not found", 404, "", Case::syncUnavailable },
        { "redirect", 302, body(8, sent), Case::syncUnavailable },
        { "server error", 500, "", Case::syncUnavailable },
        { "unavailable", 503, "", Case::syncUnavailable },
        { "too large", 413, "", Case::syncUnavailable },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto api = client();
        transport->reply(testCase.status, testCase.reply);
        std::optional<std::uint64_t> revision;
        EXPECT_EQ(vaultErrorCase(save(api, sent, 7, revision)), testCase.error);
        // A refused save hands back no revision, so a caller has none to base its next change on.
        EXPECT_EQ(revision.has_value(), !testCase.error);
    }
}

} // namespace
} // namespace tallykeep
