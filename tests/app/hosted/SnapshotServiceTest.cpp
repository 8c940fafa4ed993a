// The snapshot client against the test service's "v1/vault": compare-and-save revisions, the
// endpoint's own path, the size limit, and every fault the service can inject, each ending in
// the error the client promises.
#include "HostedFixture.h"
#include "VaultErrorCase.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// Signs in before each test and keeps the ID token, then lets the tests drive the snapshot client
// through two helpers. These run a get or a put to its end and return the exception as a value,
// null on success, so a test can check an error and carry on with the same service. Saves build on
// each other within a test: the first expects revision 0, and each later one must name the
// revision now stored.
class SnapshotServiceTest : public HostedFixture {
protected:
    void SetUp() override
    {
        auto account = launch();
        signIn(*account);
        // Only this copy of the token outlives SetUp; the account itself is destroyed on return.
        idToken = account->session()->idToken;
    }

    std::exception_ptr fetch(VaultAPI& api, std::optional<VaultSnapshot>& snapshot,
        const std::string& access = std::string(43, 'A'))
    {
        // The strings are passed as parameters, which the coroutine copies into its frame, so
        // moving them on leaves the fixture's idToken intact for the next call. The snapshot is
        // assigned only after a reply, so a failed fetch keeps the old value.
        return TaskRunner::finish(
            [](VaultAPI& api, std::optional<VaultSnapshot>& snapshot, std::string access,
                std::string idToken) -> QCoro::Task<void> {
                auto pending = api.get(std::move(access), std::move(idToken));
                snapshot = co_await std::move(pending);
            }(api, snapshot, access, idToken));
    }

    std::exception_ptr save(VaultAPI& api, Bytes ciphertext, std::uint64_t expected,
        const std::string& access = std::string(43, 'A'))
    {
        return TaskRunner::finish([](VaultAPI& api, Bytes ciphertext, std::uint64_t expected,
                                      std::string access,
                                      std::string idToken) -> QCoro::Task<void> {
            auto pending
                = api.put(std::move(ciphertext), expected, std::move(access), std::move(idToken));
            co_await std::move(pending);
        }(api, std::move(ciphertext), expected, access, idToken));
    }

    std::string idToken;
};

TEST_F(SnapshotServiceTest, SavesOnlyOnTopOfTheRevisionItRead)
{
    auto api = snapshotClient();
    std::optional<VaultSnapshot> snapshot;
    ASSERT_FALSE(fetch(*api, snapshot));
    // A vault that was never saved is an empty optional, not an error.
    EXPECT_FALSE(snapshot);

    const Bytes first(1000, 0xff);
    ASSERT_FALSE(save(*api, first, 0));
    ASSERT_FALSE(fetch(*api, snapshot));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->revision, 1U);
    EXPECT_EQ(snapshot->ciphertext, first);

    // Revision 1 is stored, so a save expecting 0 is refused. The next save expects 1 and
    // succeeds, which shows that the refused one did not move the revision.
    EXPECT_EQ(vaultErrorCase(save(*api, Bytes { 1 }, 0)), Case::syncConflict);
    ASSERT_FALSE(save(*api, Bytes { 2 }, 1));
    // Another access token is another vault.
    ASSERT_FALSE(fetch(*api, snapshot, std::string(42, 'B') + "A"));
    // The variable still held the first save before this fetch, so the fetch itself must have
    // emptied it.
    EXPECT_FALSE(snapshot);
}

TEST_F(SnapshotServiceTest, AnEndpointWithAPathKeepsItInFront)
{
    auto api = snapshotClient("/api");
    ASSERT_FALSE(save(*api, Bytes { 1, 2 }, 0));
    EXPECT_EQ(service.count("PUT", "/api/v1/vault"), 1);
    // Counts are kept by full path, so a client that dropped "/api" would show up here.
    EXPECT_EQ(service.count("PUT", "/v1/vault"), 0);
}

TEST_F(SnapshotServiceTest, TheLargestSnapshotIsStoredAndALargerOneRefused)
{
    auto api = snapshotClient();
    ASSERT_FALSE(save(*api, Bytes(524288, 0xff), 0));
    std::optional<VaultSnapshot> snapshot;
    ASSERT_FALSE(fetch(*api, snapshot));
    EXPECT_EQ(snapshot->ciphertext.size(), 524288U);
    // One byte over the size just stored. The expected revision 1 is the right one, so the refusal
    // comes from the size and not from a conflict.
    EXPECT_EQ(vaultErrorCase(save(*api, Bytes(524289, 0xff), 1)), Case::syncUnavailable);
}

TEST_F(SnapshotServiceTest, EveryFaultEndsInTheErrorTheClientPromises)
{
    auto api = snapshotClient();
    ASSERT_FALSE(save(*api, Bytes { 1 }, 0));
    // A row with no VaultError case expects a TransportError instead. The method matters too: 409
    // is a conflict for a save but plain unavailability for a fetch.
    const struct {
        const char* method;
        const char* action;
        int status;
        std::optional<Case> error;
        bool connectionLost;
    } cases[] = {
        { "GET", "status", 302, Case::syncUnavailable, false },
        { "PUT", "status", 302, Case::syncUnavailable, false },
        { "GET", "status", 401, Case::signInRequired, false },
        { "PUT", "status", 401, Case::signInRequired, false },
        { "GET", "status", 403, Case::syncUnavailable, false },
        { "GET", "status", 409, Case::syncUnavailable, false },
        { "PUT", "status", 409, Case::syncConflict, false },
        { "PUT", "status", 429, Case::syncUnavailable, false },
        { "GET", "status", 500, Case::syncUnavailable, false },
        { "PUT", "status", 500, Case::syncUnavailable, false },
        { "GET", "oversize", 200, Case::invalidVault, false },
        { "PUT", "oversize", 200, Case::invalidVault, false },
        { "GET", "truncate", 200, std::nullopt, true },
        { "PUT", "apply-then-drop", 200, std::nullopt, true },
    };
    // The revision left by the save above. Each faulted save must expect the current one, or a
    // real conflict could hide the injected fault.
    std::uint64_t revision = 1;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + " " + testCase.action + " "
            + std::to_string(testCase.status));
        // The fault must be used up by the one call it is set for, since the fetch that ends the
        // round has to succeed.
        service.fault(testCase.method, "/v1/vault", testCase.action, testCase.status);
        std::optional<VaultSnapshot> snapshot;
        const auto failure = std::string(testCase.method) == "GET"
            ? fetch(*api, snapshot)
            : save(*api, Bytes { 9 }, revision);
        EXPECT_EQ(vaultErrorCase(failure), testCase.error);
        if (testCase.connectionLost) {
            // The empty case above says only that it was no VaultError, so the type is checked by
            // throwing it again.
            EXPECT_THROW(std::rethrow_exception(failure), TransportError);
        }
        // A save dropped after it was applied moved the revision all the same.
        ASSERT_FALSE(fetch(*api, snapshot));
        revision = snapshot->revision;
    }
    // Revision 1 from the first save plus the one dropped after it was applied; no other faulted
    // save moved it.
    EXPECT_EQ(revision, 2U);
    // The 302 rows must end at the redirect itself: neither method may follow it.
    EXPECT_EQ(
        service.count("GET", "/redirect-target") + service.count("PUT", "/redirect-target"), 0);
}

TEST_F(SnapshotServiceTest, AnExpiredIDTokenMeansSignInAgain)
{
    auto api = snapshotClient();
    // This moves the service's clock, while the client goes on sending the token string kept by
    // SetUp.
    service.control("clock", { { "advance", 3601 } });
    std::optional<VaultSnapshot> snapshot;
    EXPECT_EQ(vaultErrorCase(fetch(*api, snapshot)), Case::signInRequired);
    // Nothing is stored yet, so revision 0 would be right and only the token can be the cause.
    EXPECT_EQ(vaultErrorCase(save(*api, Bytes { 1 }, 0)), Case::signInRequired);
}

} // namespace
} // namespace tallykeep
