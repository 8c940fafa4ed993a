// Managed vaults between several computers and people, each a real vault engine with its own data
// folder and keychain, against one test service: enabling and every sync, recovery, joining by
// invitation, the owner's invitations and approvals, and revocation with key rotation, with the
// service's faults where a reply is lost or a write conflicts. No code is lost on the way.
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ManagedComputer.h"
#include "TaskRunner.h"
#include "TestService.h"
#include "managed/ManagedRecoveryKey.h"
#include "runtime/OperationCancelled.h"
#include "transport/NetworkTransport.h"
#include "transport/TransportError.h"
#include "vault/VaultManagedAccess.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;
using Access = VaultManagedAccess::AccessList;

// Turns a task with a value into one without, which is all that run() takes. The value arrives
// through the reference, so the caller's optional has to outlive the run; after a throw it keeps
// what it held before.
template <class Value> QCoro::Task<void> into(QCoro::Task<Value> task, std::optional<Value>& result)
{
    result = co_await std::move(task);
}

// A role the service reports for this computer, whatever the access list says: the real client
// underneath, its fetched revisions changed on the way.
class RoleChangingRemote : public ManagedVaultAccessRemote {
public:
    explicit RoleChangingRemote(std::shared_ptr<ManagedVaultAPI> client)
        : m_client(std::move(client))
    {
    }

    // The role every fetched revision reports from now on; none leaves them as they are.
    std::optional<ManagedVaultRole> role;

    QCoro::Task<void> create(ManagedVaultCreate body, ManagedVaultRequest request) override
    {
        return m_client->create(std::move(body), std::move(request));
    }
    // The reply is altered after it has arrived; epoch, revision, envelopes and ciphertext pass
    // through as the service sent them.
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest request) override
    {
        auto pending = m_client->fetch(std::move(request));
        ManagedVaultRevision revision = co_await std::move(pending);
        // Read when the reply is here and not when the request goes out, so a role set in between
        // already applies.
        if (role) {
            revision.role = *role;
        }
        co_return ManagedVaultRevision(revision);
    }
    QCoro::Task<void> write(
        Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request) override
    {
        return m_client->write(std::move(ciphertext), std::move(after), std::move(request));
    }
    QCoro::Task<ManagedVaultRevision> recover(
        std::string proof, ManagedVaultRequest request) override
    {
        return m_client->recover(std::move(proof), std::move(request));
    }
    // Left as the service sends it, which is what lets the access list and the fetched revision
    // contradict each other.
    QCoro::Task<ManagedVaultMembership> access(ManagedVaultRequest request) override
    {
        return m_client->access(std::move(request));
    }
    QCoro::Task<void> claim(std::string token, ManagedVaultRequest request) override
    {
        return m_client->claim(std::move(token), std::move(request));
    }
    QCoro::Task<void> invite(std::string token, std::string account, ManagedInvitationRole role,
        ManagedVaultRequest request) override
    {
        return m_client->invite(std::move(token), std::move(account), role, std::move(request));
    }
    QCoro::Task<void> approve(std::string inviteID, std::string deviceID, Bytes publicKey,
        std::uint64_t epoch, Bytes deviceEnvelope, ManagedVaultRequest request) override
    {
        return m_client->approve(std::move(inviteID), std::move(deviceID), std::move(publicKey),
            epoch, std::move(deviceEnvelope), std::move(request));
    }
    QCoro::Task<void> cancelInvite(std::string inviteID, ManagedVaultRequest request) override
    {
        return m_client->cancelInvite(std::move(inviteID), std::move(request));
    }
    QCoro::Task<void> revoke(ManagedVaultRotation rotation, ManagedVaultRequest request) override
    {
        return m_client->revoke(std::move(rotation), std::move(request));
    }

private:
    std::shared_ptr<ManagedVaultAPI> m_client;
};

// Drives several ManagedComputer objects against one service. The static helpers cover what an
// owner does through managedAccess(), while admit() and enableWith() bring computers to a common
// starting point. Helpers that return a value report failures without stopping, so a test checks
// what it gets before relying on it.
class ManagedVaultServiceTest : public ::testing::Test {
protected:
    static std::exception_ptr run(QCoro::Task<void> task)
    {
        return ManagedComputer::run(std::move(task));
    }

    static Access accessOf(ManagedComputer& owner)
    {
        // A failed read is recorded as a test failure and gives an empty list, so the caller goes
        // on with a valid value instead of dereferencing nothing.
        std::optional<Access> access;
        EXPECT_FALSE(run(into(owner.vault().managedAccess().accessMembership(), access)));
        return access.value_or(Access {});
    }

    static std::optional<ManagedInvitation> invite(
        ManagedComputer& owner, const std::string& account, ManagedInvitationRole role)
    {
        std::optional<ManagedInvitation> invitation;
        EXPECT_FALSE(
            run(into(owner.vault().managedAccess().createInvitation(account, role), invitation)));
        return invitation;
    }

    // The owner's open invitation that the joiner's computer has claimed.
    static ManagedVaultMembership::Invite claimOf(ManagedComputer& owner, ManagedComputer& joiner)
    {
        // Matched by device and not by account, because one account can have several computers
        // joining, as the phone and the tablet do in the revocation test.
        const std::string deviceID = joiner.device().deviceID();
        for (const auto& open : accessOf(owner).membership.invites) {
            if (open.claim && open.claim->deviceId == deviceID) {
                return open;
            }
        }
        ADD_FAILURE() << "no claim of that computer";
        return {};
    }

    // Invites the joiner's account with the role, lets it accept and claim, approves, and lets
    // it check again, which adopts the vault.
    void admit(ManagedComputer& owner, ManagedComputer& joiner, ManagedInvitationRole role)
    {
        // The order matters: the claim needs the posted token, the approval needs the claim's
        // device and key, and the joiner's check finds the vault once the approval is there.
        const auto invitation = invite(owner, joiner.accountID(), role);
        ASSERT_TRUE(invitation);
        ASSERT_FALSE(run(joiner.vault().managedJoining().acceptInvitation(*invitation)));
        ASSERT_FALSE(run(owner.vault().managedAccess().approveInvitation(claimOf(owner, joiner))));
        ASSERT_FALSE(run(joiner.vault().managedJoining().checkInvitation()));
        // checkInvitation() also succeeds while the approval is outstanding, so the binding itself
        // is what shows that the vault was adopted.
        ASSERT_TRUE(joiner.vault().local().managedCloud);
    }

    // The owner computer with its vault enabled and holding the codes.
    void enableWith(ManagedComputer& owner, const std::set<std::string>& codes)
    {
        // Codes go in before enabling, so they are part of the first upload and the vault begins
        // at revision 1 with all of them.
        for (const auto& name : codes) {
            owner.add(name);
        }
        owner.enable();
    }

    std::string path(ManagedComputer& computer)
    {
        // The computer must already be bound to a managed vault, since the ID is taken from that
        // binding. For the service's counters the tests add an action after a space, such as "
        // write", to this path.
        return "/v2/vaults/" + computer.vault().local().managedCloud->id;
    }

    // One service per test, as gtest builds a new fixture for each. It outlives the computers,
    // which are locals of the test body.
    TestService service;
};

TEST_F(ManagedVaultServiceTest, EnablingUploadsTheVaultAndSyncsMergeBothWays)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one", "two" });
    const LocalVault& local = owner.vault().local();
    ASSERT_TRUE(local.managedCloud);
    // Creation is a PUT that already carries the document, so the first upload takes revision 1
    // and needs no write.
    EXPECT_EQ(local.lastRevision, 1U);
    EXPECT_EQ(local.managedCloud->epoch, 1U);
    EXPECT_EQ(local.managedCloud->role, ManagedVaultRole::owner);
    EXPECT_EQ(local.cloudUID, owner.accountID());
    EXPECT_EQ(service.count("PUT", path(owner)), 1);
    EXPECT_EQ(service.count("POST", path(owner) + " write"), 0);
    ASSERT_TRUE(owner.vault().recoveryKey());
    EXPECT_TRUE(owner.vault().recoveryKey()->starts_with("QV2-"));

    // A new computer of the same person restores the vault into one that holds a code already:
    // the union, which its next sync uploads, and which the first computer then has too.
    ManagedComputer laptop(service, "alice");
    laptop.add("three");
    const auto key = ManagedRecoveryKey::parse(*owner.vault().recoveryKey());
    ASSERT_FALSE(run(laptop.vault().restore(key)));
    EXPECT_EQ(laptop.names(), (std::set<std::string> { "one", "two", "three" }));
    EXPECT_EQ(laptop.vault().local().managedCloud->role, ManagedVaultRole::owner);
    EXPECT_EQ(laptop.vault().local().recoverySeed, key.seed);
    // Any sync still waiting after the restore is dropped, so that the explicit one below is the
    // single upload that gets counted.
    laptop.vault().cancelPendingSync();
    laptop.sync();
    EXPECT_EQ(laptop.syncError(), "");
    // The union of three codes differs from the service's two, so it is written on top of revision
    // 1.
    EXPECT_EQ(laptop.vault().local().lastRevision, 2U);
    owner.sync();
    EXPECT_EQ(owner.names(), (std::set<std::string> { "one", "two", "three" }));
    EXPECT_EQ(owner.vault().local().lastRevision, 2U);
    // The owner's sync had nothing to add to revision 2, so the laptop's write is still the only
    // one.
    EXPECT_EQ(service.count("POST", path(owner) + " write"), 1);

    // A key whose proof the service refuses finds no backup, and the vault stays as it was.
    ManagedComputer stranger(service, "mallory");
    stranger.add("own");
    const ManagedRecoveryKey wrong { key.vaultID, Bytes(32, 0x42) };
    EXPECT_EQ(vaultErrorCase(run(stranger.vault().restore(wrong))), Case::backupNotFound);
    EXPECT_EQ(stranger.stored().destination(), VaultDestination::onDevice);
    EXPECT_EQ(stranger.names(), (std::set<std::string> { "own" }));
    EXPECT_FALSE(stranger.vault().isSyncing());
}

TEST_F(ManagedVaultServiceTest, ACreationWhoseReplyWasLostReconcilesInsteadOfFailing)
{
    ManagedComputer owner(service, "alice");
    owner.add("one");
    // The star is needed because the test does not know the vault's ID before enableBackup() has
    // run.
    service.fault("PUT", "/v2/vaults/*", "apply-then-drop");
    EXPECT_THROW(
        std::rethrow_exception(run(owner.vault().enableBackup(VaultDestination::googleCloud))),
        TransportError);
    // The binding and seed were saved first and stay.
    ASSERT_TRUE(owner.stored().managedCloud);
    // Revision 0 together with a binding is the state of a vault whose upload was not confirmed.
    EXPECT_EQ(owner.stored().lastRevision, 0U);

    // The sync sends the creation again, which the service answers as a conflict because the vault
    // exists; the client then settles on the stored revision 1. That makes two PUTs and no error
    // for the user.
    owner.sync();
    EXPECT_EQ(owner.syncError(), "");
    EXPECT_EQ(owner.vault().local().lastRevision, 1U);
    EXPECT_EQ(service.count("PUT", path(owner)), 2);
    EXPECT_EQ(owner.names(), (std::set<std::string> { "one" }));
}

TEST_F(ManagedVaultServiceTest, ACodeAddedWhileAWriteIsInFlightIsUploadedByASecondPass)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    owner.add("two");
    service.fault("POST", path(owner), "hold", 500, 1, "write");
    // Queued before the sync, which blocks the test body: the timer fires inside the event loop
    // that runs meanwhile.
    QTimer::singleShot(0, [this, &owner] {
        // An EXPECT, so that the release below runs even when nothing was held and the sync is not
        // left waiting.
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        owner.add("during");
        service.release();
    });
    owner.sync();
    EXPECT_EQ(owner.syncError(), "");
    EXPECT_EQ(service.count("POST", path(owner) + " write"), 2);
    // Creation gives 1, the write with "two" gives 2, and the pass that picks up "during" gives 3.
    EXPECT_EQ(owner.vault().local().lastRevision, 3U);

    ManagedComputer laptop(service, "alice");
    ASSERT_FALSE(
        run(laptop.vault().restore(ManagedRecoveryKey::parse(*owner.vault().recoveryKey()))));
    EXPECT_EQ(laptop.names(), (std::set<std::string> { "one", "two", "during" }));
}

TEST_F(ManagedVaultServiceTest, FourConflictingPassesAreASyncConflictAndKeepTheCode)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    owner.add("two");
    // Four refusals for four passes: a fifth pass would have met a working service and succeeded,
    // and the error would not appear.
    service.fault("POST", path(owner), "status", 409, 4, "write");
    owner.sync();
    EXPECT_EQ(owner.syncError(), VaultError::message(Case::syncConflict));
    EXPECT_EQ(service.count("GET", path(owner)), 5);
    EXPECT_EQ(owner.vault().local().lastRevision, 1U);
    EXPECT_EQ(owner.names(), (std::set<std::string> { "one", "two" }));
    // The four faults are used up and "two" was kept locally, so an ordinary sync delivers it.
    owner.sync();
    EXPECT_EQ(owner.syncError(), "");
    EXPECT_EQ(owner.vault().local().lastRevision, 2U);
}

TEST_F(ManagedVaultServiceTest, AReaderNeverWritesAndTakesTheServicesDocument)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer reader(service, "bob");
    admit(owner, reader, ManagedInvitationRole::reader);
    EXPECT_EQ(reader.vault().local().managedCloud->role, ManagedVaultRole::reader);
    EXPECT_FALSE(reader.vault().canEdit());
    EXPECT_EQ(vaultErrorOf([&reader] { reader.add("mine"); }), Case::readOnlyVault);

    // A file holding a code the service does not have, as an older version might leave it.
    LocalVault stale = reader.stored();
    // add() refuses a reader, so the extra code is put into the file directly; the relaunch makes
    // the engine load it.
    stale.document.entries.push_back(VaultFixtures::codeEntry(7));
    reader.write(stale);
    reader.relaunch();
    owner.add("two");
    owner.sync();
    // Taken after the owner's own write, so any increase would be the reader's.
    const int writes = service.count("POST", path(owner) + " write");
    reader.sync();
    EXPECT_EQ(reader.syncError(), "");
    EXPECT_EQ(service.count("POST", path(owner) + " write"), writes);
    // A computer that may write would have merged the extra code and uploaded it. For a reader the
    // service's document replaces the local one, so the code is gone.
    EXPECT_EQ(reader.names(), (std::set<std::string> { "one", "two" }));
    EXPECT_EQ(reader.vault().local().document, owner.vault().local().document);
}

TEST_F(ManagedVaultServiceTest, JoiningClaimsOnceForgetsTheTokenAndAdoptsTheRoleWithoutASeed)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer joiner(service, "bob");
    const auto invitation = invite(owner, joiner.accountID(), ManagedInvitationRole::editor);
    ASSERT_TRUE(invitation);
    const std::string vaultPath = path(owner);

    // Accepting claims at once; without the owner's approval yet, the vault waits.
    ASSERT_FALSE(run(joiner.vault().managedJoining().acceptInvitation(*invitation)));
    // The token is dropped once the claim has gone through, as the device itself now stands for
    // the invitation. The pending entry stays and editing is off until the vault arrives, while
    // the destination is still the device.
    ASSERT_TRUE(joiner.stored().pendingInvite);
    EXPECT_FALSE(joiner.stored().pendingInvite->token);
    EXPECT_EQ(joiner.stored().destination(), VaultDestination::onDevice);
    EXPECT_FALSE(joiner.vault().canEdit());
    EXPECT_EQ(service.count("POST", vaultPath + " claim"), 1);

    // Both computers show the same code for the claiming device.
    std::optional<std::string> code;
    ASSERT_FALSE(run(into(joiner.vault().managedJoining().invitationVerificationCode(), code)));
    const auto claimed = claimOf(owner, joiner);
    ASSERT_TRUE(claimed.claim);
    // The code is computed from the device ID alone, so the owner can derive it from the claim and
    // compare it with the joiner's.
    EXPECT_EQ(code, ManagedDevice::verificationCode(claimed.claim->deviceId));

    // A later check before the approval sends no claim, only a fetch.
    ASSERT_FALSE(run(joiner.vault().managedJoining().checkInvitation()));
    EXPECT_EQ(service.count("POST", vaultPath + " claim"), 1);
    EXPECT_TRUE(joiner.vault().local().pendingInvite);

    ASSERT_FALSE(run(owner.vault().managedAccess().approveInvitation(claimed)));
    ASSERT_FALSE(run(joiner.vault().managedJoining().checkInvitation()));
    const LocalVault joined = joiner.stored();
    ASSERT_TRUE(joined.managedCloud);
    EXPECT_EQ(joined.managedCloud->role, ManagedVaultRole::editor);
    EXPECT_EQ(joined.managedCloud->key, owner.vault().local().managedCloud->key);
    // An editor is given no seed, and without one recoveryKey() has nothing to return.
    EXPECT_FALSE(joined.recoverySeed);
    EXPECT_FALSE(joined.pendingInvite);
    EXPECT_EQ(joined.cloudUID, joiner.accountID());
    EXPECT_EQ(joiner.names(), (std::set<std::string> { "one" }));
    EXPECT_FALSE(joiner.vault().recoveryKey());
    EXPECT_FALSE(joiner.vault().canManageAccess());

    // The editor's code reaches the owner.
    joiner.add("from bob");
    // The editor syncs first; the other order would leave its code for a later sync of the owner.
    joiner.sync();
    owner.sync();
    EXPECT_EQ(owner.names(), (std::set<std::string> { "one", "from bob" }));
}

TEST_F(ManagedVaultServiceTest, TheScheduledSyncChecksAPendingInvitationUntilItIsApproved)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer joiner(service, "bob");
    const auto invitation = invite(owner, joiner.accountID(), ManagedInvitationRole::reader);
    ASSERT_TRUE(invitation);
    ASSERT_FALSE(run(joiner.vault().managedJoining().acceptInvitation(*invitation)));
    const std::string vaultPath = path(owner);
    const int fetches = service.count("GET", vaultPath);

    // Not approved yet: the debounced check asks and leaves the invitation waiting.
    joiner.vault().scheduleSync();
    // qWaitFor runs the event loop, without which the debounce timer would not fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.count("GET", vaultPath) > fetches; }, 10000));
    // The count can rise before the reply has been handled, so the end of the sync is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !joiner.vault().isSyncing(); }, 10000));
    EXPECT_EQ(joiner.syncError(), "");
    EXPECT_TRUE(joiner.stored().pendingInvite);

    ASSERT_FALSE(run(owner.vault().managedAccess().approveInvitation(claimOf(owner, joiner))));
    joiner.vault().scheduleSync();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return joiner.vault().local().managedCloud.has_value(); }, 10000));
    EXPECT_EQ(joiner.vault().local().managedCloud->role, ManagedVaultRole::reader);
    EXPECT_FALSE(joiner.vault().local().recoverySeed);
    EXPECT_EQ(joiner.names(), (std::set<std::string> { "one" }));
    // The binding can appear before the sync has ended; waiting and then cancelling keeps a sync
    // from running on while the computers are destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !joiner.vault().isSyncing(); }, 10000));
    joiner.vault().cancelPendingSync();
}

TEST_F(ManagedVaultServiceTest, ARefusedClaimWithoutAccessDropsTheInvitation)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer joiner(service, "bob");
    // A token the owner never posted.
    const ManagedInvitation bogus = ManagedInvitation::make(owner.vault().local().managedCloud->id);
    EXPECT_EQ(vaultErrorCase(run(joiner.vault().managedJoining().acceptInvitation(bogus))),
        Case::inviteUnavailable);
    // The refusal is final, so no invitation is kept and another one can be accepted.
    EXPECT_FALSE(joiner.stored().pendingInvite);
    EXPECT_TRUE(joiner.vault().canAcceptInvitation());
    // A vault that does not exist at all is the same.
    const ManagedInvitation unknown
        = ManagedInvitation::make(ManagedInvitation::make(bogus.vaultID).token);
    // The inner token serves as a vault ID: it is well formed but freshly made, so the service has
    // no vault by that name.
    EXPECT_EQ(vaultErrorCase(run(joiner.vault().managedJoining().acceptInvitation(unknown))),
        Case::inviteUnavailable);
    EXPECT_FALSE(joiner.stored().pendingInvite);
}

TEST_F(ManagedVaultServiceTest, InvitationsFollowTheRecipientRules)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    // Gives the error's case, or nothing when the invitation was made. The accepted calls do leave
    // invitations on the service, which the list below counts.
    const auto refused = [&owner](const std::string& account, ManagedInvitationRole role) {
        std::optional<ManagedInvitation> invitation;
        return vaultErrorCase(
            run(into(owner.vault().managedAccess().createInvitation(account, role), invitation)));
    };
    const std::string own = owner.accountID();
    // 128 and 129 user-perceived characters, each emoji four bytes.
    std::string emoji128;
    // 128 times four bytes is 512 bytes. That this passes while 129 plain letters are refused
    // shows that the limit counts characters and not bytes.
    for (int count = 0; count < 128; ++count) {
        emoji128 += "\xF0\x9F\x94\x91";
    }
    EXPECT_EQ(refused(own, ManagedInvitationRole::editor), Case::invalidRecipient);
    // White space around the recipient is stripped before the comparison with the owner's own
    // account; text that is nothing but white space counts as empty.
    EXPECT_EQ(refused("  " + own + "\n", ManagedInvitationRole::reader), Case::invalidRecipient);
    EXPECT_EQ(refused(" \t\n", ManagedInvitationRole::editor), Case::invalidRecipient);
    EXPECT_EQ(refused(emoji128 + "\xF0\x9F\x94\x91", ManagedInvitationRole::editor),
        Case::invalidRecipient);
    EXPECT_EQ(
        refused(std::string(129, 'a'), ManagedInvitationRole::editor), Case::invalidRecipient);
    EXPECT_EQ(refused(emoji128, ManagedInvitationRole::editor), std::nullopt);
    EXPECT_EQ(refused(std::string(128, 'a'), ManagedInvitationRole::reader), std::nullopt);
    // Another computer of one's own: whatever the text, the owner's account.
    EXPECT_EQ(refused("", ManagedInvitationRole::ownerDevice), std::nullopt);

    const auto first = invite(owner, "  carol ", ManagedInvitationRole::editor);
    const auto second = invite(owner, "carol", ManagedInvitationRole::editor);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->token, second->token);
    const auto invites = accessOf(owner).membership.invites;
    // Made in this order: 128 emoji, 128 letters, the owner's other device, and carol twice. The
    // refused ones left nothing.
    ASSERT_EQ(invites.size(), 5U);
    EXPECT_EQ(invites[0].account, emoji128);
    EXPECT_EQ(invites[2].account, own);
    EXPECT_EQ(invites[2].role, ManagedInvitationRole::ownerDevice);
    EXPECT_EQ(invites[3].account, "carol");

    // Cancelled, claimed or not, an invitation is gone.
    ASSERT_FALSE(run(owner.vault().managedAccess().cancelInvitation(invites[3])));
    EXPECT_EQ(accessOf(owner).membership.invites.size(), 4U);
    // An invitation without a claim is not approved, and nothing is asked of the service.
    const int requests = service.count("GET", path(owner));
    // The list is the copy read before the cancellation, so index 4 is still carol's second
    // invitation, which is open and unclaimed.
    EXPECT_EQ(vaultErrorCase(run(owner.vault().managedAccess().approveInvitation(invites[4]))),
        Case::inviteUnavailable);
    EXPECT_EQ(service.count("GET", path(owner)), requests);
}

TEST_F(ManagedVaultServiceTest, OnlyAnUploadedOwnerOfTheSignedInAccountManagesAccess)
{
    ManagedComputer owner(service, "alice");
    owner.add("one");
    // Never uploaded: nothing is sent.
    std::optional<Access> access;
    EXPECT_EQ(vaultErrorCase(run(into(owner.vault().managedAccess().accessMembership(), access))),
        Case::deviceAccessDenied);
    owner.enable();
    ManagedComputer editor(service, "bob");
    admit(owner, editor, ManagedInvitationRole::editor);
    EXPECT_EQ(vaultErrorCase(run(into(editor.vault().managedAccess().accessMembership(), access))),
        Case::deviceAccessDenied);
    EXPECT_EQ(vaultErrorCase(run(editor.vault().managedAccess().revokeAccess(
                  { ManagedRevocationTarget::Kind::account, owner.accountID() }))),
        Case::deviceAccessDenied);

    // Another account signed in on the owner's computer.
    ASSERT_FALSE(run(owner.account().signIn(
        CloudAccount::Provider::google, service.identityToken("google", "carol"))));
    // The vault's binding and role are still the owner's; what no longer fits is the account, and
    // that gets its own error.
    EXPECT_EQ(vaultErrorCase(run(into(owner.vault().managedAccess().accessMembership(), access))),
        Case::wrongAccount);
}

TEST_F(ManagedVaultServiceTest, RevokingAnAccountRotatesTheKeyForEveryoneElse)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer phone(service, "bob");
    ManagedComputer tablet(service, "bob");
    ManagedComputer reader(service, "carol");
    admit(owner, phone, ManagedInvitationRole::editor);
    admit(owner, tablet, ManagedInvitationRole::editor);
    admit(owner, reader, ManagedInvitationRole::reader);
    const auto before = owner.vault().local();
    const std::string recoveryKey = *owner.vault().recoveryKey();

    // This computer, its own account and a device nobody has are refused; nothing is sent.
    const std::string own = owner.device().deviceID();
    for (const ManagedRevocationTarget& target : {
             ManagedRevocationTarget { ManagedRevocationTarget::Kind::device, own },
             ManagedRevocationTarget { ManagedRevocationTarget::Kind::account, owner.accountID() },
             ManagedRevocationTarget { ManagedRevocationTarget::Kind::device, "unknown" },
         }) {
        EXPECT_EQ(vaultErrorCase(run(owner.vault().managedAccess().revokeAccess(target))),
            Case::deviceAccessDenied);
        // The whole saved file is compared, so not even a prepared rotation was left behind.
        EXPECT_EQ(owner.stored(), before);
        // Even a refused revocation asks for a sync.
        ASSERT_TRUE(owner.vault().syncTask());
        EXPECT_FALSE(owner.vault().syncTask()->isCancelled());
        // Cancelled so that the next target is judged by a sync of its own and not by the one left
        // from this round.
        owner.vault().cancelPendingSync();
    }
    EXPECT_EQ(service.count("POST", path(owner) + " revoke"), 0);

    // Not synced by hand: the revocation has to carry this code in the ciphertext that goes with
    // the new key. The revision rises by one only, and the reader later finds the code.
    owner.add("during");
    ASSERT_FALSE(run(owner.vault().managedAccess().revokeAccess(
        { ManagedRevocationTarget::Kind::account, phone.accountID() })));
    owner.vault().cancelPendingSync();
    const LocalVault after = owner.stored();
    EXPECT_EQ(after.managedCloud->epoch, 2U);
    EXPECT_NE(after.managedCloud->key, before.managedCloud->key);
    EXPECT_FALSE(after.managedCloud->pendingRotation);
    EXPECT_EQ(after.lastRevision, before.lastRevision + 1);
    EXPECT_NE(after.recoverySeed, before.recoverySeed);
    ASSERT_TRUE(owner.vault().recoveryKey());
    EXPECT_NE(*owner.vault().recoveryKey(), recoveryKey);
    // Four devices less the phone and the tablet, both of the revoked account, leaves the owner
    // and the reader.
    EXPECT_EQ(accessOf(owner).membership.devices.size(), 2U);

    for (ManagedComputer* revoked : { &phone, &tablet }) {
        revoked->sync();
        EXPECT_EQ(revoked->syncError(), VaultError::message(Case::deviceAccessDenied));
    }
    reader.sync();
    EXPECT_EQ(reader.syncError(), "");
    EXPECT_EQ(reader.vault().local().managedCloud->epoch, 2U);
    // The reader got the new key from the envelope the rotation held for its device, with no step
    // of its own but a sync.
    EXPECT_EQ(reader.vault().local().managedCloud->key, after.managedCloud->key);
    EXPECT_EQ(reader.names(), (std::set<std::string> { "one", "during" }));

    // The old recovery key opens nothing any more; the new one does.
    ManagedComputer laptop(service, "alice");
    EXPECT_EQ(vaultErrorCase(run(laptop.vault().restore(ManagedRecoveryKey::parse(recoveryKey)))),
        Case::backupNotFound);
    ASSERT_FALSE(
        run(laptop.vault().restore(ManagedRecoveryKey::parse(*owner.vault().recoveryKey()))));
    EXPECT_EQ(laptop.names(), (std::set<std::string> { "one", "during" }));
}

TEST_F(ManagedVaultServiceTest, ARevocationWhoseReplyWasLostIsCompletedByTheNextSync)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer laptop(service, "alice");
    // Restoring makes the laptop a second owner device, so it may revoke as well.
    ASSERT_FALSE(
        run(laptop.vault().restore(ManagedRecoveryKey::parse(*owner.vault().recoveryKey()))));
    laptop.vault().cancelPendingSync();
    ManagedComputer editor(service, "bob");
    admit(owner, editor, ManagedInvitationRole::editor);
    const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::account,
        editor.accountID() };

    // The laptop tries first and is refused: a rotation of its own stays saved.
    service.fault("POST", path(owner), "status", 500, 1, "revoke");
    EXPECT_EQ(vaultErrorCase(run(laptop.vault().managedAccess().revokeAccess(target))),
        Case::syncUnavailable);
    laptop.vault().cancelPendingSync();
    // The new key and seed are saved before the request goes out, so a failed attempt leaves them
    // behind.
    ASSERT_TRUE(laptop.stored().managedCloud->pendingRotation);

    // The owner's revocation reaches the service, its reply does not.
    service.fault("POST", path(owner), "apply-then-drop", 200, 1, "revoke");
    EXPECT_THROW(std::rethrow_exception(run(owner.vault().managedAccess().revokeAccess(target))),
        TransportError);
    owner.vault().cancelPendingSync();
    const LocalVault ahead = owner.stored();
    ASSERT_TRUE(ahead.managedCloud->pendingRotation);
    // The saved vault stays at epoch 1 and the rotation waits beside it at 2, since the computer
    // can't tell whether the service applied it.
    EXPECT_EQ(ahead.managedCloud->epoch, 1U);
    EXPECT_EQ(ahead.managedCloud->pendingRotation->epoch, 2U);
    // While a rotation is open either seed may be the valid one, so no recovery key is offered.
    EXPECT_FALSE(owner.vault().recoveryKey());

    // The next sync adopts the new epoch and keeps the saved seed; the laptop, whose own
    // rotation was of another key, keeps no seed; both drop their rotations.
    owner.sync();
    EXPECT_EQ(owner.syncError(), "");
    const LocalVault adopted = owner.stored();
    EXPECT_EQ(adopted.managedCloud->epoch, 2U);
    // The key now on the service equals the one in the saved rotation, which shows that the
    // revocation was this computer's own and that the saved seed belongs to it.
    EXPECT_EQ(adopted.managedCloud->key, ahead.managedCloud->pendingRotation->key);
    EXPECT_EQ(adopted.recoverySeed, ahead.managedCloud->pendingRotation->recoverySeed);
    EXPECT_FALSE(adopted.managedCloud->pendingRotation);
    laptop.sync();
    EXPECT_EQ(laptop.syncError(), "");
    EXPECT_EQ(laptop.stored().managedCloud->epoch, 2U);
    // The laptop's saved key does not match the service's, so neither its old seed nor its new one
    // fits the vault, and both are cleared; it stays an owner.
    EXPECT_FALSE(laptop.stored().recoverySeed);
    EXPECT_FALSE(laptop.stored().managedCloud->pendingRotation);
    EXPECT_EQ(laptop.stored().managedCloud->role, ManagedVaultRole::owner);
    editor.sync();
    EXPECT_EQ(editor.syncError(), VaultError::message(Case::deviceAccessDenied));

    // The saved seed is the one the service holds the proof of.
    ManagedComputer another(service, "alice");
    ASSERT_FALSE(
        run(another.vault().restore(ManagedRecoveryKey::parse(*owner.vault().recoveryKey()))));
}

TEST_F(ManagedVaultServiceTest, ARetriedRevocationSendsTheSavedKeyAndSeedAgain)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer editor(service, "bob");
    ManagedComputer reader(service, "carol");
    admit(owner, editor, ManagedInvitationRole::editor);
    admit(owner, reader, ManagedInvitationRole::reader);
    const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::device,
        editor.device().deviceID() };

    // The service refuses this without applying it, so the epoch stays at 1 and the rotation
    // remains open.
    service.fault("POST", path(owner), "status", 409, 1, "revoke");
    EXPECT_EQ(vaultErrorCase(run(owner.vault().managedAccess().revokeAccess(target))),
        Case::syncConflict);
    const auto pending = owner.stored().managedCloud->pendingRotation;
    ASSERT_TRUE(pending);
    // A sync at the same epoch keeps the rotation as it is.
    owner.vault().cancelPendingSync();
    owner.sync();
    // An unchanged epoch does not show that the rotation is finished, so the sync must not clear
    // it; the key and seed would be lost for the retry.
    EXPECT_EQ(owner.stored().managedCloud->pendingRotation, pending);

    ASSERT_FALSE(run(owner.vault().managedAccess().revokeAccess(target)));
    owner.vault().cancelPendingSync();
    const LocalVault rotated = owner.stored();
    // A fresh key on each try would break the case of a lost reply: the service could already hold
    // the first one, and no computer would still have its seed.
    EXPECT_EQ(rotated.managedCloud->key, pending->key);
    EXPECT_EQ(rotated.recoverySeed, pending->recoverySeed);
    EXPECT_EQ(rotated.managedCloud->epoch, 2U);
    reader.sync();
    EXPECT_EQ(reader.stored().managedCloud->key, pending->key);
}

TEST_F(ManagedVaultServiceTest, AnAccessListAndARevisionThatDisagreeSaveNothing)
{
    ManagedComputer owner(service, "alice");
    enableWith(owner, { "one" });
    ManagedComputer editor(service, "bob");
    admit(owner, editor, ManagedInvitationRole::editor);
    const LocalVault before = owner.stored();
    // The editor writes between the owner's two reads.
    service.fault("GET", path(owner) + "/access", "apply-then-hold");
    // The list has been read at revision 1 when its reply is held; the editor then takes the vault
    // to 2, so the owner's second read no longer fits the list.
    QTimer::singleShot(0, [this, &editor] {
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        editor.add("meanwhile");
        // Runs nested inside the owner's call and ends before the release, so the write is in
        // place when the owner reads the revision.
        editor.sync();
        service.release();
    });
    EXPECT_EQ(vaultErrorCase(run(owner.vault().managedAccess().revokeAccess(
                  { ManagedRevocationTarget::Kind::account, editor.accountID() }))),
        Case::syncConflict);
    // The mismatch is found before a rotation is saved, unlike a refusal by the service, which
    // leaves one behind.
    EXPECT_EQ(owner.stored(), before);
    EXPECT_EQ(service.count("POST", path(owner) + " revoke"), 0);
    EXPECT_EQ(editor.syncError(), "");
}

TEST_F(ManagedVaultServiceTest, AServiceThatCallsThisComputerAnEditorGetsNoRotationSaved)
{
    auto changing = std::make_shared<RoleChangingRemote>(std::make_shared<ManagedVaultAPI>(
        *HTTPSEndpoint::parse(service.origin()), service.transport()));
    ManagedComputer owner(service, "alice", changing);
    enableWith(owner, { "one" });
    ManagedComputer editor(service, "bob");
    admit(owner, editor, ManagedInvitationRole::editor);
    const LocalVault before = owner.stored();

    // The access list still lists this computer as an owner; the revision says editor.
    changing->role = ManagedVaultRole::editor;
    // The role is changed this late because enabling and admitting above need the true one. With
    // the access list unaltered, it is the fetched revision alone that stops the revocation.
    EXPECT_EQ(vaultErrorCase(run(owner.vault().managedAccess().revokeAccess(
                  { ManagedRevocationTarget::Kind::account, editor.accountID() }))),
        Case::deviceAccessDenied);
    // Neither the reported role nor a rotation reached the file.
    EXPECT_EQ(owner.stored(), before);
    EXPECT_EQ(service.count("POST", path(owner) + " revoke"), 0);
    owner.relaunch();
    EXPECT_TRUE(owner.vault().isReady());
    EXPECT_FALSE(owner.vault().loadError());
}

} // namespace
} // namespace tallykeep
