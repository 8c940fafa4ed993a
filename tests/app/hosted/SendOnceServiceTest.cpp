// Every request of the hosted clients and of the identity platform goes out once. A service that
// acts on a request and then closes the connection without a byte of reply sees it once, and the
// caller gets the transport's lost connection: never the answer to a repeat, such as the 409 of
// an invitation it had in fact made.
#include <functional>

#include "HostedFixture.h"
#include "TransportErrorKind.h"
#include "crypto/VaultCipher.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultAPI.h"

namespace tallykeep {
namespace {

// Each coroutine below wraps one client call in a QCoro::Task<void>, so the test can keep calls of
// different result types in one table and run each with TaskRunner::finish, which hands back the
// exception or null. Clients and requests are taken by value, so the coroutine's frame owns them
// across the wait; the CloudAccount and membership references must outlive the run. The test sets
// a fault, starts one wrapper, then compares the service's request count with the count before.
QCoro::Task<void> fetchSnapshot(std::shared_ptr<VaultAPI> api, std::string idToken)
{
    auto pending = api->get(std::string(43, 'A'), std::move(idToken));
    co_await std::move(pending);
}

QCoro::Task<void> saveSnapshot(std::shared_ptr<VaultAPI> api, std::string idToken)
{
    // Expected revision 0 fits a vault that has no snapshot yet. Sent twice, the second would meet
    // revision 1 and come back as a conflict, not as a lost connection.
    auto pending = api->put(Bytes(28, 4), 0, std::string(43, 'A'), std::move(idToken));
    co_await std::move(pending);
}

QCoro::Task<void> createVault(std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request)
{
    // The public key is read from the request here, before the request is moved into the call
    // below.
    ManagedVaultCreate body { request.device.publicKey(), Bytes(80, 1),
        ManagedKeyEncoding::encode(Bytes(32, 9)), Bytes(60, 2), Bytes(28, 3) };
    auto pending = api->create(std::move(body), std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> fetchVault(std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request)
{
    auto pending = api->fetch(std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> accessList(std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
    ManagedVaultMembership& membership)
{
    auto pending = api->access(std::move(request));
    // Assigned only once the reply has arrived, so a failed call leaves the caller's membership as
    // it was.
    membership = co_await std::move(pending);
}

QCoro::Task<void> invite(
    std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request, std::string account)
{
    auto pending = api->invite(ManagedKeyEncoding::encode(VaultCipher::randomBytes(32)),
        std::move(account), ManagedInvitationRole::editor, std::move(request));
    co_await std::move(pending);
}

QCoro::Task<void> signInAs(CloudAccount& account, std::string identityToken)
{
    auto pending = account.signIn(CloudAccount::Provider::google, std::move(identityToken));
    co_await std::move(pending);
}

QCoro::Task<void> authorizedSessionOf(CloudAccount& account)
{
    auto pending = account.authorizedSession();
    co_await std::move(pending);
}

class SendOnceServiceTest : public HostedFixture { };

TEST_F(SendOnceServiceTest, ARequestTheServiceActedOnWithoutReplyingIsNeverSentAgain)
{
    auto owner = launch();
    signIn(*owner, "alice");
    const std::string idToken = owner->session()->idToken;
    // A keychain of its own keeps bob's session apart from alice's, which the relaunched account
    // restores.
    VaultFixtures::FakeKeychain otherKeys;
    CloudAccount invited(service.accountConfiguration(), otherKeys.keychain, transport);
    // A null exception pointer converts to false, so this asserts that the sign-in succeeded. It
    // has to come first, because the invite step needs bob's uid.
    ASSERT_FALSE(TaskRunner::finish(signInAs(invited, service.identityToken("google", "bob"))));
    const std::string invitedAccount = invited.session()->uid;
    // Restored from the keychain, so its first call refreshes the ID token.
    auto relaunched = launch();

    const auto snapshots = snapshotClient();
    const auto managed
        = std::make_shared<ManagedVaultAPI>(*HTTPSEndpoint::parse(service.origin()), transport);
    // One request serves every managed step, so create, fetch, access and invite all address the
    // same vault.
    const ManagedVaultRequest request { ManagedKeyEncoding::encode(VaultCipher::randomBytes(32)),
        { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) }, idToken };
    const std::string vaultPath = "/v2/vaults/" + request.vaultID;
    VaultFixtures::FakeKeychain freshKeys;
    CloudAccount fresh(service.accountConfiguration(), freshKeys.keychain, transport);

    // The method, path and action select which request the fault hits and which is counted. The
    // call is kept as a function because a QCoro::Task starts running as soon as it is made, and
    // the fault has to be set before that.
    struct Step {
        const char* method;
        std::string path;
        std::string action;
        std::function<QCoro::Task<void>()> call;
    };
    ManagedVaultMembership membership;
    // The order matters: the create step makes the vault although its reply is lost, and the three
    // steps after it need that vault to exist.
    const Step steps[] = {
        { "POST", "/v1/accounts:signInWithIdp", "",
            [&] { return signInAs(fresh, service.identityToken("google", "carol")); } },
        { "POST", "/v1/token", "", [&] { return authorizedSessionOf(*relaunched); } },
        { "GET", "/v1/vault", "", [&] { return fetchSnapshot(snapshots, idToken); } },
        { "PUT", "/v1/vault", "", [&] { return saveSnapshot(snapshots, idToken); } },
        { "PUT", vaultPath, "", [&] { return createVault(managed, request); } },
        { "GET", vaultPath, "", [&] { return fetchVault(managed, request); } },
        { "GET", vaultPath + "/access", "",
            [&] { return accessList(managed, request, membership); } },
        { "POST", vaultPath, "invite", [&] { return invite(managed, request, invitedAccount); } },
    };
    for (const auto& step : steps) {
        // The service counts a request with an action under the path, a space and the action, so
        // the invite is found under the vault's path followed by " invite".
        const std::string counted = step.path + (step.action.empty() ? "" : " " + step.action);
        SCOPED_TRACE(std::string(step.method) + " " + counted);
        // The fault is set for one request only. A repeat would therefore get a normal answer, and
        // the failure would no longer be a lost connection.
        service.fault(step.method, step.path, "apply-then-close", 500, 1, step.action);
        // Counts run through the whole test: bob's sign-in already used the path of the first
        // step, so only the difference tells what this step sent.
        const int before = service.count(step.method, counted);
        const auto failure = TaskRunner::finish(step.call());
        EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::connectionLost);
        EXPECT_EQ(service.count(step.method, counted) - before, 1);
    }

    // What the service did stands, once: the vault was made, and holds the one invitation.
    ASSERT_FALSE(TaskRunner::finish(accessList(managed, request, membership)));
    // Asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(membership.invites.size(), 1U);
    EXPECT_EQ(membership.invites.front().account, invitedAccount);
}

} // namespace
} // namespace tallykeep
