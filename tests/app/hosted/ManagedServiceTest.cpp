// The managed-vault client against the test service's "v2/vaults": what the service keeps and
// decides (creation, compare-and-write, recovery, invitations, approvals, revocations and the
// access list, each for the right device of the right account only), the rules the clients rely
// on, and every injected fault ending in the error the client promises.
#include <functional>

#include "HostedFixture.h"
#include "crypto/VaultCipher.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultAPI.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

// One device of one signed-in account.
struct Member {
    std::string account;
    // Goes into every request this member makes, so swapping it in a copy gives another device of
    // the same account.
    ManagedDevice device;
    std::string idToken;
};

// Each helper drives one client call to its end and returns the exception, null on success. They
// take the vault from request(), which reads the current vaultID. The bodies are recognisable
// filler bytes, as the service stores them without opening them.
class ManagedServiceTest : public HostedFixture {
protected:
    void SetUp() override
    {
        api = std::make_shared<ManagedVaultAPI>(*HTTPSEndpoint::parse(service.origin()), transport);
        owner = member("alice");
        // This is just a random name so far; no vault exists until a test calls create().
        vaultID = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    }

    // A new device of the Google subject's account.
    Member member(const std::string& subject)
    {
        // The keychain and the account live only for the sign-in; the returned uid, token and
        // freshly drawn keys outlast them. Two calls with one subject therefore give two devices.
        VaultFixtures::FakeKeychain keys;
        CloudAccount account(service.accountConfiguration(), keys.keychain, transport);
        EXPECT_FALSE(TaskRunner::finish(account.signIn(
            CloudAccount::Provider::google, service.identityToken("google", subject))));
        return { account.session()->uid,
            { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) },
            account.session()->idToken };
    }

    ManagedVaultRequest request(const Member& who) const
    {
        return { vaultID, who.device, who.idToken };
    }

    static std::string path(const std::string& vault) { return "/v2/vaults/" + vault; }

    // The closure is held by this parameter until finish returns, so what it captures stays valid
    // while the task runs.
    std::exception_ptr run(std::function<QCoro::Task<void>()> call)
    {
        return TaskRunner::finish(call());
    }

    std::exception_ptr create(const Member& who)
    {
        // The lambda is no coroutine itself: it hands a copy of api and a finished request to
        // createTask, whose own parameters keep them alive across suspension.
        return run([this, &who]() -> QCoro::Task<void> { return createTask(api, request(who)); });
    }
    static QCoro::Task<void> createTask(
        std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request)
    {
        // Each field has its own filler so that later checks can tell them apart: 1 for the
        // owner's envelope, 9 for the recovery proof, 2 for the recovery envelope and 3 for the
        // ciphertext.
        ManagedVaultCreate body { request.device.publicKey(), Bytes(80, 1),
            ManagedKeyEncoding::encode(Bytes(32, 9)), Bytes(60, 2), Bytes(28, 3) };
        auto pending = api->create(std::move(body), std::move(request));
        co_await std::move(pending);
    }

    std::exception_ptr fetch(const Member& who, std::optional<ManagedVaultRevision>& revision)
    {
        // The lambda captures nothing and takes everything as parameters, which are kept in the
        // coroutine frame while it is suspended. The revision is assigned after the await, so a
        // failed fetch leaves the previous value there.
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                std::optional<ManagedVaultRevision>& revision) -> QCoro::Task<void> {
                auto pending = api->fetch(std::move(request));
                revision = co_await std::move(pending);
            }(api, request(who), revision));
    }

    std::exception_ptr write(const Member& who, std::uint64_t revision, std::uint64_t epoch,
        Bytes ciphertext = Bytes(28, 4))
    {
        return TaskRunner::finish([](std::shared_ptr<ManagedVaultAPI> api,
                                      ManagedVaultRequest request, std::uint64_t revision,
                                      std::uint64_t epoch, Bytes ciphertext) -> QCoro::Task<void> {
            // The revision named here is the one the write builds on, not the one it makes: with 1
            // and 1 the service moves on to revision 2, and the same call again is a conflict. The
            // struct takes the epoch first, the helper takes the revision first.
            ManagedVaultRevision after { epoch, revision, {}, ManagedVaultRole::owner, {}, {} };
            auto pending = api->write(std::move(ciphertext), std::move(after), std::move(request));
            co_await std::move(pending);
        }(api, request(who), revision, epoch, std::move(ciphertext)));
    }

    std::exception_ptr access(const Member& who, ManagedVaultMembership& membership)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                ManagedVaultMembership& membership) -> QCoro::Task<void> {
                auto pending = api->access(std::move(request));
                // A refused read leaves the list the caller passed in untouched.
                membership = co_await std::move(pending);
            }(api, request(who), membership));
    }

    std::exception_ptr claim(const Member& who, const std::string& token)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                std::string token) -> QCoro::Task<void> {
                auto pending = api->claim(std::move(token), std::move(request));
                co_await std::move(pending);
            }(api, request(who), token));
    }

    std::exception_ptr invite(const Member& who, const std::string& token,
        const std::string& account, ManagedInvitationRole role)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request, std::string token,
                std::string account, ManagedInvitationRole role) -> QCoro::Task<void> {
                auto pending
                    = api->invite(std::move(token), std::move(account), role, std::move(request));
                co_await std::move(pending);
            }(api, request(who), token, account, role));
    }

    std::exception_ptr approve(
        const Member& who, const ManagedVaultMembership::Invite& invite, std::uint64_t epoch)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                ManagedVaultMembership::Invite invite, std::uint64_t epoch) -> QCoro::Task<void> {
                // The invitation must carry a claim, as its device ID and public key are sent back
                // to the service. The envelope of fives is what the admitted device later fetches.
                auto pending = api->approve(invite.inviteId, invite.claim->deviceId,
                    invite.claim->publicKey, epoch, Bytes(80, 5), std::move(request));
                co_await std::move(pending);
            }(api, request(who), invite, epoch));
    }

    std::exception_ptr cancel(const Member& who, const std::string& inviteID)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                std::string inviteID) -> QCoro::Task<void> {
                auto pending = api->cancelInvite(std::move(inviteID), std::move(request));
                co_await std::move(pending);
            }(api, request(who), inviteID));
    }

    std::exception_ptr recover(
        const Member& who, const std::string& proof, std::optional<ManagedVaultRevision>& revision)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request, std::string proof,
                std::optional<ManagedVaultRevision>& revision) -> QCoro::Task<void> {
                auto pending = api->recover(std::move(proof), std::move(request));
                revision = co_await std::move(pending);
            }(api, request(who), proof, revision));
    }

    std::exception_ptr revoke(const Member& who, ManagedVaultRotation rotation)
    {
        return TaskRunner::finish(
            [](std::shared_ptr<ManagedVaultAPI> api, ManagedVaultRequest request,
                ManagedVaultRotation rotation) -> QCoro::Task<void> {
                auto pending = api->revoke(std::move(rotation), std::move(request));
                co_await std::move(pending);
            }(api, request(who), std::move(rotation)));
    }

    // The owner invites the member with the role, the member claims it and the owner approves
    // it at the current epoch.
    void admit(const Member& who, ManagedInvitationRole role)
    {
        const std::string token = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
        // An ASSERT in a helper ends the helper and not the test, so a step that fails here can
        // show up again as later failures in the caller.
        ASSERT_FALSE(invite(owner, token, who.account, role));
        ASSERT_FALSE(claim(who, token));
        ManagedVaultMembership membership;
        ASSERT_FALSE(access(owner, membership));
        // The newest invitation is last in the list, so back() is the one just claimed even when
        // others are open.
        ASSERT_FALSE(approve(owner, membership.invites.back(), membership.epoch));
    }

    ManagedVaultRotation rotationOf(const ManagedVaultMembership& membership,
        ManagedRevocationTarget target, const std::vector<std::string>& keeping)
    {
        // Revision and epoch come from the access list, so the rotation is stale as soon as the
        // vault moves. The new proof is 32 encoded eights, replacing the nines of create().
        ManagedVaultRotation rotation { std::move(target), membership.revision, membership.epoch,
            Bytes(28, 6), {}, Bytes(60, 7), ManagedKeyEncoding::encode(Bytes(32, 8)) };
        for (const auto& deviceID : keeping) {
            rotation.deviceEnvelopes[deviceID] = Bytes(80, 9);
        }
        return rotation;
    }

    std::shared_ptr<ManagedVaultAPI> api;
    Member owner;
    std::string vaultID;
};

TEST_F(ManagedServiceTest, CreatesOnceAndWritesOnlyOnTopOfTheRevisionRead)
{
    std::optional<ManagedVaultRevision> revision;
    // Before creation the answer is the one a foreign device gets, so it does not reveal whether
    // the vault exists.
    EXPECT_EQ(vaultErrorCase(fetch(owner, revision)), Case::deviceAccessDenied);
    ASSERT_FALSE(create(owner));
    // A creation whose reply was lost comes again: the vault is there.
    EXPECT_EQ(vaultErrorCase(create(owner)), Case::syncConflict);

    ASSERT_FALSE(fetch(owner, revision));
    EXPECT_EQ(revision,
        (ManagedVaultRevision {
            1, 1, Bytes(28, 3), ManagedVaultRole::owner, Bytes(80, 1), Bytes(60, 2) }));
    // 524288 bytes is the largest accepted ciphertext; this write takes the vault from revision 1
    // to 2.
    ASSERT_FALSE(write(owner, 1, 1, Bytes(524288, 0xff)));
    // First the old revision at the right epoch, then the right revision at an epoch one too high:
    // either mismatch alone is a conflict.
    EXPECT_EQ(vaultErrorCase(write(owner, 1, 1)), Case::syncConflict);
    EXPECT_EQ(vaultErrorCase(write(owner, 2, 2)), Case::syncConflict);
    // Beyond the size limit the service refuses the body itself.
    EXPECT_EQ(vaultErrorCase(write(owner, 2, 1, Bytes(524289, 1))), Case::syncUnavailable);
    ASSERT_FALSE(fetch(owner, revision));
    EXPECT_EQ(revision->revision, 2U);
    EXPECT_EQ(revision->ciphertext.size(), 524288U);
}

TEST_F(ManagedServiceTest, OnlyTheAdmittedDeviceOfItsAccountGetsIn)
{
    ASSERT_FALSE(create(owner));
    std::optional<ManagedVaultRevision> revision;
    // The owner's account on a device the vault never admitted, and the owner's device with
    // another account's token or another access key.
    Member stranger = owner;
    stranger.device = { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) };
    Member otherAccount = member("mallory");
    otherAccount.device = owner.device;
    Member otherKey = owner;
    otherKey.device.accessKey = VaultCipher::randomBytes(32);
    // Each of the three differs from the owner in one thing: the device, the account or the access
    // key.
    for (const Member* who : { &stranger, &otherAccount, &otherKey }) {
        EXPECT_EQ(vaultErrorCase(fetch(*who, revision)), Case::deviceAccessDenied);
        // Revision 1 and epoch 1 are current, so the refusal is about who asks and not about a
        // conflict.
        EXPECT_EQ(vaultErrorCase(write(*who, 1, 1)), Case::deviceAccessDenied);
        ManagedVaultMembership membership;
        EXPECT_EQ(vaultErrorCase(access(*who, membership)), Case::deviceAccessDenied);
    }
    // An unknown vault looks the same to everyone, also to an invitation's claim.
    vaultID = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    // The helpers now ask for the new name. Fetch, claim and recover each answer with their own
    // error, the same one they give when a vault exists but refuses.
    EXPECT_EQ(vaultErrorCase(fetch(owner, revision)), Case::deviceAccessDenied);
    EXPECT_EQ(vaultErrorCase(claim(owner, std::string(43, 'A'))), Case::inviteUnavailable);
    EXPECT_EQ(vaultErrorCase(recover(owner, std::string(43, 'A'), revision)), Case::backupNotFound);
}

TEST_F(ManagedServiceTest, AnInvitationIsClaimedOnceByOneDeviceAndApprovedAtTheCurrentEpoch)
{
    ASSERT_FALSE(create(owner));
    const Member friendDevice = member("bob");
    const std::string token = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    // An editor or reader is another person; another device of one's own is the owner's account.
    EXPECT_EQ(vaultErrorCase(invite(owner, token, owner.account, ManagedInvitationRole::editor)),
        Case::syncUnavailable);
    EXPECT_EQ(vaultErrorCase(
                  invite(owner, token, friendDevice.account, ManagedInvitationRole::ownerDevice)),
        Case::syncUnavailable);
    ASSERT_FALSE(invite(owner, token, friendDevice.account, ManagedInvitationRole::editor));

    // Not for this account; then claimed, and claimed again after a lost reply.
    EXPECT_EQ(vaultErrorCase(claim(member("mallory"), token)), Case::inviteUnavailable);
    ASSERT_FALSE(claim(friendDevice, token));
    ASSERT_FALSE(claim(friendDevice, token));
    Member secondDevice = friendDevice;
    secondDevice.device = { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) };
    // The account is right, but the claim is bound to the first device, so a second one can't take
    // it over.
    EXPECT_EQ(vaultErrorCase(claim(secondDevice, token)), Case::inviteUnavailable);
    std::optional<ManagedVaultRevision> revision;
    // A claim grants nothing by itself; access begins with the owner's approval.
    EXPECT_EQ(vaultErrorCase(fetch(friendDevice, revision)), Case::deviceAccessDenied);

    ManagedVaultMembership membership;
    ASSERT_FALSE(access(owner, membership));
    ASSERT_EQ(membership.invites.size(), 1U);
    // Refers into membership, so it is valid until the next successful access() refills the list;
    // its last use comes before that.
    const auto& open = membership.invites.front();
    EXPECT_EQ(open.account, friendDevice.account);
    EXPECT_EQ(open.role, ManagedInvitationRole::editor);
    ASSERT_TRUE(open.claim);
    EXPECT_EQ(open.claim->deviceId, friendDevice.device.deviceID());
    EXPECT_EQ(open.claim->publicKey, friendDevice.device.publicKey());

    // The vault is at epoch 1, so an approval for 2 is refused and leaves the invitation open for
    // the next try.
    EXPECT_EQ(vaultErrorCase(approve(owner, open, membership.epoch + 1)), Case::syncConflict);
    ASSERT_FALSE(approve(owner, open, membership.epoch));
    // Unlike a claim, an approval can't be repeated: the invitation is used up.
    EXPECT_EQ(vaultErrorCase(approve(owner, open, membership.epoch)), Case::syncConflict);
    // A claim whose reply was lost is still no refusal once approved.
    ASSERT_FALSE(claim(friendDevice, token));

    ASSERT_FALSE(fetch(friendDevice, revision));
    EXPECT_EQ(revision->role, ManagedVaultRole::editor);
    EXPECT_EQ(revision->deviceEnvelope, Bytes(80, 5));
    // An editor gets the vault through its own envelope; the recovery envelope is withheld from
    // it.
    EXPECT_FALSE(revision->recoveryEnvelope);
    // Revision 1 is still current here, so neither the claim nor the approval moved it.
    ASSERT_FALSE(write(friendDevice, 1, 1));
    // Only owners manage access.
    EXPECT_EQ(vaultErrorCase(access(friendDevice, membership)), Case::deviceAccessDenied);
    ASSERT_FALSE(access(owner, membership));
    EXPECT_TRUE(membership.invites.empty());
    EXPECT_EQ(membership.devices.size(), 2U);
}

TEST_F(ManagedServiceTest, ACancelledInvitationIsGoneAndAReaderNeverWrites)
{
    ASSERT_FALSE(create(owner));
    const Member reader = member("carol");
    const std::string token = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
    ASSERT_FALSE(invite(owner, token, reader.account, ManagedInvitationRole::reader));
    ManagedVaultMembership membership;
    ASSERT_FALSE(access(owner, membership));
    ASSERT_FALSE(cancel(owner, membership.invites.front().inviteId));
    // The list was read before the cancellation, so front() still names the invitation that is now
    // gone.
    EXPECT_EQ(
        vaultErrorCase(cancel(owner, membership.invites.front().inviteId)), Case::syncConflict);
    EXPECT_EQ(vaultErrorCase(claim(reader, token)), Case::inviteUnavailable);

    admit(reader, ManagedInvitationRole::reader);
    std::optional<ManagedVaultRevision> revision;
    ASSERT_FALSE(fetch(reader, revision));
    EXPECT_EQ(revision->role, ManagedVaultRole::reader);
    // Revision and epoch match, so it is the role that refuses the write.
    EXPECT_EQ(vaultErrorCase(write(reader, 1, 1)), Case::deviceAccessDenied);
}

TEST_F(ManagedServiceTest, ARevocationMustSealTheNewKeyToExactlyTheDevicesThatRemain)
{
    ASSERT_FALSE(create(owner));
    const Member editor = member("bob");
    const Member reader = member("carol");
    admit(editor, ManagedInvitationRole::editor);
    admit(reader, ManagedInvitationRole::reader);
    ManagedVaultMembership membership;
    // One reading serves all the rotations below, because a refused revocation leaves revision and
    // epoch as they were.
    ASSERT_FALSE(access(owner, membership));
    const std::string ownerID = owner.device.deviceID();
    const std::string editorID = editor.device.deviceID();
    const std::string readerID = reader.device.deviceID();
    const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::account, editor.account };

    // The account being revoked is the editor's, so exactly the owner and the reader must remain.
    // The sets leave the reader out, include the revoked editor, and add a device the vault does
    // not know.
    const std::vector<std::vector<std::string>> wrong = {
        { ownerID },
        { ownerID, readerID, editorID },
        { ownerID, readerID, ManagedKeyEncoding::encode(Bytes(32, 1)) },
    };
    for (const auto& keeping : wrong) {
        EXPECT_EQ(vaultErrorCase(revoke(owner, rotationOf(membership, target, keeping))),
            Case::syncConflict);
    }
    // Stale revision; this device itself; a reader may not revoke.
    auto stale = rotationOf(membership, target, { ownerID, readerID });
    stale.revision -= 1;
    EXPECT_EQ(vaultErrorCase(revoke(owner, stale)), Case::syncConflict);
    // The envelopes are right for removing the owner's device; what is refused is a device
    // revoking itself.
    EXPECT_EQ(vaultErrorCase(revoke(owner,
                  rotationOf(membership, { ManagedRevocationTarget::Kind::device, ownerID },
                      { editorID, readerID }))),
        Case::syncConflict);
    EXPECT_EQ(vaultErrorCase(revoke(reader, rotationOf(membership, target, { ownerID, readerID }))),
        Case::deviceAccessDenied);

    ASSERT_FALSE(revoke(owner, rotationOf(membership, target, { ownerID, readerID })));
    std::optional<ManagedVaultRevision> revision;
    EXPECT_EQ(vaultErrorCase(fetch(editor, revision)), Case::deviceAccessDenied);
    ASSERT_FALSE(fetch(reader, revision));
    // A revocation raises both counters by one, since it replaces the key and the ciphertext
    // together.
    EXPECT_EQ(revision->epoch, 2U);
    EXPECT_EQ(revision->revision, membership.revision + 1);
    EXPECT_EQ(revision->deviceEnvelope, Bytes(80, 9));
    // The old recovery proof is gone with the old seed.
    EXPECT_EQ(vaultErrorCase(recover(owner, ManagedKeyEncoding::encode(Bytes(32, 9)), revision)),
        Case::backupNotFound);
    ASSERT_FALSE(recover(owner, ManagedKeyEncoding::encode(Bytes(32, 8)), revision));
    EXPECT_EQ(revision->recoveryEnvelope, Bytes(60, 7));
}

TEST_F(ManagedServiceTest, ARecoveryProofAdmitsANewOwnerDevice)
{
    ASSERT_FALSE(create(owner));
    Member newComputer = owner;
    newComputer.device = { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) };
    std::optional<ManagedVaultRevision> revision;
    EXPECT_EQ(
        vaultErrorCase(recover(newComputer, std::string(43, 'A'), revision)), Case::backupNotFound);
    ASSERT_FALSE(recover(newComputer, ManagedKeyEncoding::encode(Bytes(32, 9)), revision));
    EXPECT_EQ(revision->role, ManagedVaultRole::owner);
    EXPECT_EQ(revision->recoveryEnvelope, Bytes(60, 2));
    // No envelope has been sealed to the new device yet, so the reply brings the recovery envelope
    // alone.
    EXPECT_FALSE(revision->deviceEnvelope);
    ManagedVaultMembership membership;
    ASSERT_FALSE(access(newComputer, membership));
    EXPECT_EQ(membership.devices.size(), 2U);
    EXPECT_EQ(membership.devices.back().deviceId, newComputer.device.deviceID());
}

TEST_F(ManagedServiceTest, EveryFaultEndsInTheErrorTheClientPromises)
{
    ASSERT_FALSE(create(owner));
    const std::string vaultPath = path(vaultID);
    std::optional<ManagedVaultRevision> revision;
    // A fault set without a count is used up by one request, so each fault here meets the call
    // right after it.
    service.fault("GET", vaultPath, "status", 302);
    EXPECT_EQ(vaultErrorCase(fetch(owner, revision)), Case::syncUnavailable);
    service.fault("POST", vaultPath, "status", 307);
    EXPECT_EQ(vaultErrorCase(write(owner, 1, 1)), Case::syncUnavailable);
    // Neither redirect was followed, so the token and the ciphertext did not travel to the
    // redirect's target.
    EXPECT_EQ(
        service.count("GET", "/redirect-target") + service.count("POST", "/redirect-target"), 0);
    service.fault("GET", "/v2/vaults/*", "status", 401);
    EXPECT_EQ(vaultErrorCase(fetch(owner, revision)), Case::signInRequired);
    service.fault("GET", vaultPath, "oversize");
    // A reply too large to accept counts as a bad vault, while the cut-off one below is a
    // transport failure and no vault error.
    EXPECT_EQ(vaultErrorCase(fetch(owner, revision)), Case::invalidVault);
    service.fault("GET", vaultPath, "truncate");
    const auto truncated = fetch(owner, revision);
    // Checked first because rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(truncated) << service.count("GET", vaultPath);
    EXPECT_THROW(std::rethrow_exception(truncated), TransportError);

    // A fault for one action leaves the others alone; a write dropped after it was applied
    // moved the revision all the same.
    service.fault("POST", vaultPath, "apply-then-drop", 200, 1, "write");
    service.fault("POST", vaultPath, "status", 500, 1, "claim");
    EXPECT_EQ(vaultErrorCase(claim(owner, std::string(43, 'A'))), Case::syncUnavailable);
    EXPECT_THROW(std::rethrow_exception(write(owner, 1, 1)), TransportError);
    ASSERT_FALSE(fetch(owner, revision));
    // The write built on revision 1 and was reported as failed, yet the service is at 2, so a lost
    // reply does not mean that nothing was written.
    EXPECT_EQ(revision->revision, 2U);
    // The redirected write and the dropped one.
    EXPECT_EQ(service.count("POST", vaultPath + " write"), 2);
    EXPECT_EQ(service.count("POST", vaultPath + " claim"), 1);
}

} // namespace
} // namespace tallykeep
