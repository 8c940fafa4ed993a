// Sharing an iCloud vault on the real cloud database, on SQLite and on PostgreSQL, with the owner
// and each recipient signed in to a stand-in of their own: the owner approves a request and the
// recipient accepts the ticket and holds the owner's codes; readers read and never write, editors
// write the next revision; two of the owner's computers approve at once; a revocation rotates the
// key, shuts the revoked person out and keeps what an editor saved in the middle of it.
#include <gtest/gtest.h>

#include <functional>

#include "CloudDatabaseWorld.h"
#include "FakeClock.h"
#include "ObservedCloudKit.h"
#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitOwnerAPI.h"
#include "cloudkit/CloudKitParticipantAPI.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitSharedSnapshot.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "crypto/Ed25519.h"
#include "errors/VaultError.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultInvitationLink.h"

namespace tallykeep::clouddbtest {
namespace {

using VaultCase = VaultError::Case;
using Role = ManagedVaultRole;

// One person on a computer of their own: a stand-in signed in as them, a client, the accounts,
// and this computer's device key.
struct Recipient {
    std::shared_ptr<CloudDatabase> cloud;
    std::shared_ptr<CloudKitParticipantAPI> client;
    VaultRemoteAccess access;
    ManagedDevice device;
    // Made once by recipient() and reused, so the request the owner approves is the one the
    // recipient later accepts with; accepting compares the ticket's request ID with it.
    CloudKitShareRequest request;
};

// The arguments are taken by value because a coroutine keeps its own copies of them in its frame.
// They then outlive the hook that starts the save and hands the task back. A failure of the save
// is not caught here and reaches whoever awaits the task.
QCoro::Task<void> saveAsEditor(std::shared_ptr<CloudKitParticipantAPI> client,
    CloudKitSharedRevision fetched, CodeEntry added, ManagedDevice device, VaultRemoteAccess access)
{
    VaultDocument document = fetched.document;
    document.entries.push_back(std::move(added));
    // Saves against the revision and binding of the earlier read, so this succeeds only while
    // nobody else has committed since that read.
    co_await client->saveShared(
        document.validated(), fetched.revision, fetched.binding, device, access);
}

// The owner has two clients over one observed cloud and one seed: owner approves and revokes,
// ownerSync saves and reads the document. alice is a separate sign-in of the same person that
// reads the stored records directly, so checks do not depend on the clients under test.
class ICloudSharing : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before world() is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The sign-in is held in a shared slot, so a test can empty it and sign the owner out
        // while the clients built on it stay the same.
        ownerSlot = std::make_shared<std::optional<CloudDatabaseSetting>>(world().person("alice"));
        ownerCloud = world().open(ownerSlot);
        // Both owner clients go through this wrapper, which lets a test run something just before
        // a commit. Lost commits are set on ownerCloud itself, beneath the wrapper.
        observed = std::make_shared<ObservedCloudKit>(ownerCloud);
        owner = std::make_shared<CloudKitOwnerAPI>(containerIdentifier, observed, seed);
        ownerSync = std::make_shared<CloudKitVaultAPI>(containerIdentifier, observed, seed);
        ownerAccess.uid = "app-alice";
        ownerAccess.providerAccountID = awaitValue(ownerSync->providerAccountID());
        // Needs ownerAccess filled in first, as the zone is derived from it together with the
        // token.
        snapshotID = CloudKitRecordID { "snapshot", CloudKitRecords::zoneID(token, ownerAccess) };
        alice = world().signIn("alice");
        bob = recipient("bob", 2);
        carol = recipient("carol", 3);
        document = VaultFixtures::vaultWithCodes(2).document;
        // The document is sealed as revision 1 because that is what the save will store: expecting
        // 0, meaning nothing stored yet, it returns 1. ownersView() opens the ciphertext with the
        // stored revision, so the two numbers have to agree.
        EXPECT_EQ(awaitValue(ownerSync->save(crypto.seal(document, 1), 0, token, ownerAccess)), 1U);
    }

    // The device number picks the device key, so the people in a test get different ones: 2 for
    // bob, 3 for carol, 4 for dave. The request is built from the same app and iCloud accounts as
    // the access, which is what ties a later ticket to this person.
    Recipient recipient(const std::string& name, std::uint8_t deviceNumber)
    {
        Recipient person;
        person.cloud = world().open(name);
        person.client = std::make_shared<CloudKitParticipantAPI>(containerIdentifier, person.cloud);
        person.access.uid = "app-" + name;
        person.access.providerAccountID = awaitValue(
            CloudKitRecords::currentAccountID(person.cloud->container(containerIdentifier)));
        person.device = ShareFixtures::device(deviceNumber);
        person.request = ShareFixtures::shareRequest(
            person.device, *person.access.uid, *person.access.providerAccountID);
        return person;
    }

    CloudKitShareTicket approve(const CloudKitShareRequest& request, Role role)
    {
        return awaitValue(owner->approveSharedDevice(request, role, token, ownerAccess, clock));
    }
    // For approvals that should fail. The result is empty when the failure is not a VaultError, so
    // comparing it with a case also checks the kind of error.
    std::optional<VaultCase> approving(const CloudKitShareRequest& request, Role role)
    {
        return vaultErrorCase(
            failureOf(owner->approveSharedDevice(request, role, token, ownerAccess, clock)));
    }
    CloudKitSharedRevision accept(const Recipient& person, const CloudKitShareTicket& ticket)
    {
        return awaitValue(person.client->acceptSharedVault(
            ticket, person.request, person.device, person.access, clock));
    }
    // The binding returned belongs to the manifest as it stood at this moment. When another person
    // joins later the manifest moves on, and a save with the older binding is then a conflict.
    CloudKitSharedRevision join(const Recipient& person, Role role)
    {
        return accept(person, approve(person.request, role));
    }
    CloudKitSharedRevision fetchShared(
        const Recipient& person, const CloudKitSharedBinding& binding)
    {
        return awaitValue(person.client->fetchShared(binding, person.device, person.access));
    }
    std::vector<CloudKitShareMember> members()
    {
        return awaitValue(owner->approvedMembers(token, ownerAccess));
    }
    // The role is part of the member's identity when revoking: the right person with the wrong
    // role matches nobody.
    CloudKitShareMember memberOf(const Recipient& person, Role role)
    {
        return { *person.access.providerAccountID, *person.access.uid, role };
    }

    CloudKitRecord stored(const CloudKitRecordID& id) { return fetch(alice.privateDatabase, id); }
    CloudKitRecord storedSnapshot() { return stored(snapshotID); }
    // Works only once the vault has been shared, because the snapshot has no share reference
    // before the first approval.
    CloudKitRecord storedShare() { return stored(*storedSnapshot().shareReference); }
    // The manifest is verified with the public half of the signing key in the owner's stored
    // state, so a manifest signed with another key fails the test here instead of being read.
    CloudKitShareManifest storedManifest()
    {
        return CloudKitRecords::signedManifest(storedSnapshot())
            .verify(Ed25519::publicKey(ownerState().signingKey), snapshotID.zoneID.zoneName, 0);
    }
    // The state lies in the vault's own zone and is opened with the owner's seed and the zone
    // name. The first approval creates it, so this too needs a shared vault.
    CloudKitShareOwnerState ownerState()
    {
        const CloudKitRecord record
            = stored(CloudKitRecordID { "owner-share-state-v1", snapshotID.zoneID });
        return CloudKitShareOwnerState::open(
            *record.bytes("state"), seed, snapshotID.zoneID.zoneName);
    }
    // The owner's own sync reads the document through the share.
    VaultDocument ownersView()
    {
        const std::optional<VaultSnapshot> fetched
            = awaitValue(ownerSync->fetch(token, ownerAccess));
        EXPECT_TRUE(fetched.has_value());
        return crypto.open(fetched->ciphertext, fetched->revision);
    }

    // Starts 30 seconds after the requests were created, well inside the time they are valid: 899
    // seconds still passes and 900 does not.
    FakeClock clock { ShareFixtures::secondsAfterCreation(30) };
    Bytes seed = Bytes(32, 0x41);
    // Members are initialized in the order they are declared, so seed must stay above crypto, and
    // crypto above token.
    VaultCrypto crypto { seed, VaultDestination::cloudKit };
    std::string token = crypto.token();
    std::shared_ptr<std::optional<CloudDatabaseSetting>> ownerSlot;
    std::shared_ptr<CloudDatabase> ownerCloud;
    std::shared_ptr<ObservedCloudKit> observed;
    std::shared_ptr<CloudKitOwnerAPI> owner;
    std::shared_ptr<CloudKitVaultAPI> ownerSync;
    VaultRemoteAccess ownerAccess;
    CloudKitRecordID snapshotID;
    Person alice;
    Recipient bob;
    Recipient carol;
    VaultDocument document;
};

TEST_P(ICloudSharing, AnApprovedEditorAcceptsTheTicketLinkAndHoldsTheOwnersCodes)
{
    // The request travels as a code; both sides show the same verification code.
    const std::string requestCode
        = CloudKitShareCode::encode(bob.request, CloudKitShareCode::shareRequestPrefix);
    const auto received = CloudKitShareCode::decode<CloudKitShareRequest>(
        requestCode, CloudKitShareCode::shareRequestPrefix);
    EXPECT_EQ(received.verificationCode(), bob.request.verificationCode());

    // Taken before the approval to show that the share reference checked below comes from the
    // approval and not from the first save.
    const CloudKitRecord before = storedSnapshot();
    EXPECT_FALSE(before.shareReference.has_value());
    const CloudKitShareTicket ticket = approve(received, Role::editor);

    // The first approval shared the vault: share, owner state and manifest, revision unchanged.
    const CloudKitRecord after = storedSnapshot();
    ASSERT_TRUE(after.shareReference.has_value());
    EXPECT_EQ(after.number("revision"), 1);
    const CloudKitRecord share = storedShare();
    EXPECT_EQ(share.share->title, "Tallykeep Vault");
    EXPECT_EQ(share.share->publicPermission, CloudKitSharePermission::none);
    ASSERT_EQ(share.share->url, ticket.url);
    const auto bobsEntry = std::find_if(share.share->participants.begin(),
        share.share->participants.end(), [this](const CloudKitShareParticipant& participant) {
            // providerAccountID is optional; an empty one compares unequal to any name, so it
            // could not match a participant by accident.
            return participant.userRecordName == bob.access.providerAccountID;
        });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(bobsEntry, share.share->participants.end());
    EXPECT_EQ(bobsEntry->permission, CloudKitSharePermission::readWrite);
    // The first approval ends at generation 2, and a further approval adds one: the next person
    // approved brings it to 3.
    EXPECT_EQ(storedManifest().generation, 2U);
    EXPECT_EQ(ticket.generation, 2U);
    EXPECT_EQ(ticket.vaultID, snapshotID.zoneID.zoneName);
    EXPECT_EQ(ticket.requestID, bob.request.id());

    // The ticket reaches the recipient as an invitation link.
    const std::string link = url(VaultInvitationLink::iCloudInvite,
        CloudKitShareCode::encode(ticket, CloudKitShareCode::ticketPrefix));
    const CloudKitShareTicket opened = CloudKitShareTicket::parse(link);
    EXPECT_EQ(opened, ticket);
    const CloudKitSharedRevision shared = accept(bob, opened);
    EXPECT_EQ(shared.document, document);
    EXPECT_EQ(shared.revision, 1U);
    EXPECT_EQ(shared.binding.role, Role::editor);
    EXPECT_EQ(shared.binding.generation, 2U);
    EXPECT_EQ(shared.binding.ownerRecordName, alice.recordName);
    // Accepting again (a retry after a later failure) is fine.
    EXPECT_EQ(accept(bob, opened), shared);

    EXPECT_EQ(members(), std::vector<CloudKitShareMember> { memberOf(bob, Role::editor) });
    EXPECT_EQ(ownersView(), document);

    // The same approval again writes nothing and answers with the same ticket.
    const std::optional<std::string> tag = storedSnapshot().changeTag;
    EXPECT_EQ(approve(received, Role::editor), ticket);
    EXPECT_EQ(storedSnapshot().changeTag, tag);
}

TEST_P(ICloudSharing, TheOwnerRoleAndTheOwnersOwnAccountAreRefusedBeforeAnyRequest)
{
    // Signed out of iCloud: anything that reached the database would be iCloudUnavailable.
    ownerSlot->reset();
    EXPECT_EQ(approving(bob.request, Role::owner), VaultCase::invalidRecipient);
    // The device is bob's, but the app account and the iCloud account are the owner's, so the
    // refusal comes from the accounts and not from the device.
    const CloudKitShareRequest ownRequest
        = ShareFixtures::shareRequest(bob.device, "app-alice", *ownerAccess.providerAccountID);
    EXPECT_EQ(approving(ownRequest, Role::editor), VaultCase::invalidRecipient);
    // The limit itself is already too late: at 900 seconds the request has expired. At 899 it
    // passes the age check and goes on to the database, where the signed-out owner stops it. That
    // last result also shows that the refusals above came before any request.
    clock.setWallTime(ShareFixtures::secondsAfterCreation(900));
    EXPECT_EQ(approving(bob.request, Role::editor), VaultCase::expiredDeviceApproval);
    clock.setWallTime(ShareFixtures::secondsAfterCreation(899));
    EXPECT_EQ(approving(bob.request, Role::editor), VaultCase::iCloudUnavailable);
}

TEST_P(ICloudSharing, TwoOwnerComputersApprovingAtOnceBothSucceed)
{
    // The same seed leads to the same vault, but this client has a database connection of its own
    // and does not go through the observed wrapper.
    const auto secondComputer = std::make_shared<CloudKitOwnerAPI>(
        containerIdentifier, std::shared_ptr<CloudDatabase>(world().open("alice")), seed);
    // Both prepare the never-shared vault and commit at the same moment; the loser reads again.
    std::optional<CloudKitShareTicket> first;
    // The lambda captures nothing and takes all it needs as parameters: captures would live in the
    // temporary closure, which is gone after this statement while the coroutine is still
    // suspended. The clock and the result are passed as pointers and must outlive the task, which
    // is finished below. A QCoro task starts running when it is called, so the first approval is
    // already under way when the second begins.
    QCoro::Task<void> racing
        = [](std::shared_ptr<CloudKitOwnerAPI> client, CloudKitShareRequest request,
              std::string token, VaultRemoteAccess access, const Clock* clock,
              std::optional<CloudKitShareTicket>* out) -> QCoro::Task<void> {
        out->emplace(
            co_await client->approveSharedDevice(request, Role::reader, token, access, *clock));
    }(owner, bob.request, token, ownerAccess, &clock, &first);
    const CloudKitShareTicket second = awaitValue(secondComputer->approveSharedDevice(
        carol.request, Role::editor, token, ownerAccess, clock));
    // Only after this is the first ticket filled in; a null result means the task ended without an
    // exception.
    ASSERT_EQ(TaskRunner::finish(std::move(racing)), nullptr);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->url, second.url);
    // Which computer wins is not fixed, so the larger generation is checked: the winner's ticket
    // has 2, and the loser, approving on top of that, has 3.
    EXPECT_EQ(std::max(first->generation, second.generation), 3U);
    EXPECT_EQ(members().size(), 2U);
    EXPECT_EQ(accept(bob, *first).binding.role, Role::reader);
    EXPECT_EQ(accept(carol, second).binding.role, Role::editor);

    // Losing three races in a row is a conflict, and nothing changed.
    const Recipient dave = recipient("dave", 4);
    // Three lost commits use up the client's attempts. The generation then stays at the 3 the two
    // approvals left, and dave is not a member.
    ownerCloud->faults().loseNextCommits("snapshot", 3);
    EXPECT_EQ(approving(dave.request, Role::reader), VaultCase::syncConflict);
    EXPECT_EQ(members().size(), 2U);
    EXPECT_EQ(storedManifest().generation, 3U);
}

TEST_P(ICloudSharing, AReaderReadsAndNeverWrites)
{
    const CloudKitSharedRevision shared = join(bob, Role::reader);
    EXPECT_EQ(fetchShared(bob, shared.binding), shared);
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->saveShared(
                  document, shared.revision, shared.binding, bob.device, bob.access))),
        VaultCase::readOnlyVault);

    // Its own raw write is refused by the database itself.
    const Person bobsOwn = world().signIn("bob");
    // In bob's shared database the zone carries the owner's record name, where the owner's own
    // view of the same record does not.
    const CloudKitRecordID bobsView { "snapshot",
        CloudKitZoneID { snapshotID.zoneID.zoneName, alice.recordName } };
    CloudKitRecord record = fetch(bobsOwn.sharedDatabase, bobsView);
    record.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 2 }));
    // The refusal may come as the result of the one record or as an error thrown for the whole
    // save; both are accepted as long as the code is the same.
    std::optional<CloudKitError::Code> refusal;
    try {
        refusal = codeOf(save(bobsOwn.sharedDatabase, { record }), bobsView);
    } catch (const CloudKitError& error) {
        refusal = error.code();
    }
    EXPECT_EQ(refusal, CloudKitError::Code::permissionFailure);
    EXPECT_EQ(storedSnapshot().number("revision"), 1);
}

TEST_P(ICloudSharing, AnEditorWritesTheNextRevisionOnlyOnTheLatestRead)
{
    const CloudKitSharedRevision shared = join(bob, Role::editor);
    VaultDocument edited = shared.document;
    edited.entries.push_back(VaultFixtures::codeEntry(7));
    edited = edited.validated();
    EXPECT_EQ(awaitValue(bob.client->saveShared(
                  edited, shared.revision, shared.binding, bob.device, bob.access)),
        2U);
    const CloudKitSharedRevision reread = fetchShared(bob, shared.binding);
    EXPECT_EQ(reread.revision, 2U);
    EXPECT_EQ(reread.document, edited);
    EXPECT_EQ(ownersView(), edited);

    // A revision that moved on, or a manifest that did, needs a fresh read.
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->saveShared(
                  edited, shared.revision, shared.binding, bob.device, bob.access))),
        VaultCase::syncConflict);
    // Approving carol raises the manifest's generation but leaves the revision at 2. The save
    // below therefore has the right revision and still conflicts, because its binding is older
    // than the manifest.
    join(carol, Role::reader);
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->saveShared(
                  edited, reread.revision, reread.binding, bob.device, bob.access))),
        VaultCase::syncConflict);

    // A manifest older than the generation already seen rolls nothing back.
    CloudKitSharedBinding ahead = reread.binding;
    // Higher than this vault's manifest ever gets here, since bob's approval makes it 2 and
    // carol's 3. To a reader that claims to have seen 9, the stored manifest looks like an old one
    // put back.
    ahead.generation = 9;
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->fetchShared(ahead, bob.device, bob.access))),
        VaultCase::olderBackup);
}

TEST_P(ICloudSharing, AcceptingChecksTheTicketAgainstThisRequestAndItsAge)
{
    const CloudKitShareTicket ticket = approve(bob.request, Role::reader);
    // Another device of the same person, or a ticket for another request.
    Recipient otherDevice = bob;
    // Only the device changes; the person, the client and the request are still bob's, so the
    // mismatch between request and device is what is refused.
    otherDevice.device = ShareFixtures::device(9);
    EXPECT_EQ(vaultErrorCase(failureOf(otherDevice.client->acceptSharedVault(
                  ticket, bob.request, otherDevice.device, bob.access, clock))),
        VaultCase::invalidInvite);
    CloudKitShareTicket foreign = ticket;
    foreign.requestID = carol.request.id();
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->acceptSharedVault(
                  foreign, bob.request, bob.device, bob.access, clock))),
        VaultCase::invalidInvite);
    // The age counts from the request's creation and not from the approval: the ticket was issued
    // at 30 seconds, so it is only 870 seconds old here and is refused all the same.
    clock.setWallTime(ShareFixtures::secondsAfterCreation(900));
    EXPECT_EQ(vaultErrorCase(failureOf(bob.client->acceptSharedVault(
                  ticket, bob.request, bob.device, bob.access, clock))),
        VaultCase::expiredDeviceApproval);
    clock.setWallTime(ShareFixtures::secondsAfterCreation(899));
    EXPECT_EQ(accept(bob, ticket).document, document);
}

TEST_P(ICloudSharing, RevokingRotatesTheKeyAndShutsTheMemberOut)
{
    const CloudKitSharedRevision bobs = join(bob, Role::reader);
    const CloudKitSharedRevision carols = join(carol, Role::editor);
    const CloudKitShareManifest before = storedManifest();
    const Bytes keyBefore = ownerState().key;
    // Two people have joined by now, so approvals leave the epoch at 1; the revocation is what
    // moves it.
    ASSERT_EQ(before.epoch, 1U);

    awaitDone(owner->revokeSharedMember(memberOf(bob, Role::reader), token, ownerAccess));

    const CloudKitShareManifest after = storedManifest();
    EXPECT_EQ(after.epoch, 2U);
    EXPECT_EQ(after.generation, before.generation + 1);
    EXPECT_NE(ownerState().key, keyBefore);
    // Changing the key means sealing the document again, and that is stored as the next revision,
    // from 1 to 2, although its contents stay the same.
    EXPECT_EQ(storedSnapshot().number("revision"), 2);
    EXPECT_EQ(after.grants.size(), 1U);
    // Kept in a variable because the loop would otherwise run over a member of a temporary that is
    // already destroyed.
    const CloudKitRecord shareAfter = storedShare();
    for (const CloudKitShareParticipant& participant : shareAfter.share->participants) {
        EXPECT_NE(participant.userRecordName, bob.access.providerAccountID);
    }
    EXPECT_EQ(members(), std::vector<CloudKitShareMember> { memberOf(carol, Role::editor) });

    EXPECT_EQ(
        vaultErrorCase(failureOf(bob.client->fetchShared(bobs.binding, bob.device, bob.access))),
        VaultCase::deviceAccessDenied);
    // Carol's binding dates from before the new key, yet a read with it still works: reading
    // follows the manifest forward, while saving would need the fresh binding.
    const CloudKitSharedRevision carolsNow = fetchShared(carol, carols.binding);
    EXPECT_EQ(carolsNow.revision, 2U);
    EXPECT_EQ(carolsNow.document, document);
    EXPECT_EQ(ownersView(), document);

    // Revoking someone no longer approved changes nothing.
    const std::optional<std::string> tag = storedSnapshot().changeTag;
    awaitDone(owner->revokeSharedMember(memberOf(bob, Role::reader), token, ownerAccess));
    // Carol is still approved, but as an editor, so asking to revoke her as a reader matches no
    // member and she stays. Neither call reports an error.
    awaitDone(owner->revokeSharedMember(memberOf(carol, Role::reader), token, ownerAccess));
    EXPECT_EQ(storedSnapshot().changeTag, tag);
}

TEST_P(ICloudSharing, AnEditorsSaveInTheMiddleOfARevocationIsSealedAgainNotLost)
{
    join(bob, Role::reader);
    const CloudKitSharedRevision carols = join(carol, Role::editor);
    const CodeEntry added = VaultFixtures::codeEntry(9);
    // Runs between the revocation's read and its commit, so the revocation finds the snapshot
    // changed and has to start again from carol's version. The read and the new entry are captured
    // by value, as the hook is called later from inside the owner's client.
    observed->observation->beforeNextCommit = [this, carols, added] {
        return saveAsEditor(carol.client, carols, added, carol.device, carol.access);
    };

    awaitDone(owner->revokeSharedMember(memberOf(bob, Role::reader), token, ownerAccess));

    // An empty hook shows that it was really used; without this check the test could pass with no
    // save in the middle.
    EXPECT_FALSE(observed->observation->beforeNextCommit);
    VaultDocument expected = document;
    expected.entries.push_back(added);
    expected = expected.validated();
    // Carol's save makes revision 2 and the repeated revocation seals her document as 3. The epoch
    // is only 2, so the attempt that lost left no key change behind.
    EXPECT_EQ(storedSnapshot().number("revision"), 3);
    EXPECT_EQ(storedManifest().epoch, 2U);
    EXPECT_EQ(fetchShared(carol, carols.binding).document, expected);
    EXPECT_EQ(ownersView(), expected);
}

TEST_P(ICloudSharing, AConflictOnTheShareAloneIsRetried)
{
    join(bob, Role::reader);
    join(carol, Role::editor);
    // Read up front because the faults are set by record name, and here the share must lose its
    // commit while the snapshot itself has no conflict.
    const std::string shareName = storedSnapshot().shareReference->recordName;

    ownerCloud->faults().loseNextCommits(shareName, 3);
    EXPECT_EQ(vaultErrorCase(failureOf(
                  owner->revokeSharedMember(memberOf(bob, Role::reader), token, ownerAccess))),
        VaultCase::syncConflict);
    // The share and the snapshot change together or not at all: the epoch is still 1, so no new
    // key was stored while bob remained on the share.
    EXPECT_EQ(storedManifest().epoch, 1U);

    // A single loss is within the client's attempts, so the same call now succeeds, and the epoch
    // rises by one despite the retry.
    ownerCloud->faults().loseNextCommits(shareName, 1);
    awaitDone(owner->revokeSharedMember(memberOf(bob, Role::reader), token, ownerAccess));
    EXPECT_EQ(storedManifest().epoch, 2U);
    EXPECT_EQ(members().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ICloudSharing, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
