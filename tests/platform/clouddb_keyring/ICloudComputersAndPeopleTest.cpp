// iCloud vaults between several computers and several people, on SQLite and on PostgreSQL: each
// computer is a library of its own (data folder, items of its own in the session's Secret Service
// keyring, app account, clock) signed in to the one cloud database as its person. Another computer
// of the owner joins by request and approval code; other people join by share request and ticket
// link, readers adopt and editors write; a revocation shuts one person out while the others go on.
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "CloudDatabaseWorld.h"
#include "KeyringKeychain.h"
#include "LibraryHarness.h"
#include "ObservedCloudKit.h"
#include "ShareFixtures.h"
#include "TestComputer.h"
#include "VaultErrorCase.h"
#include "VaultErrorMessage.h"
#include "cloudkit/CloudKitClients.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareCode.h"
#include "otp/OTPAuthURI.h"
#include "runtime/OperationCancelled.h"
#include "vault/VaultCloudKitDevices.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultInvitationLink.h"

namespace tallykeep::clouddbtest {
namespace {

using VaultCase = VaultError::Case;
using Role = ManagedVaultRole;

OTPAuthURI account(const std::string& name)
{
    return OTPAuthURI::parse("otpauth://totp/" + name + ":me@example.com?secret=JBFHX9CSUMMI2IFV");
}

// Builds the starting contents of a vault from numbered fixture entries. The owner takes 0 and 1
// while the other computers take 5 or 3, so a merged count such as 2 + 1 = 3 shows that no code
// was dropped or folded into another. An empty vault is passed as `LocalVault {}` instead.
LocalVault localCodes(std::initializer_list<std::size_t> accounts)
{
    LocalVault vault;
    for (const std::size_t number : accounts) {
        vault.document.entries.push_back(VaultFixtures::codeEntry(number));
    }
    vault.document = vault.document.validated();
    return vault;
}

// One computer: its own library over its own folder and items of its own in the session's keyring
// (which the suite shares with every other test), signed in to a fake app account as appAccount
// and to the cloud database as person, which it reaches through an ObservedCloudKit.
struct Computer {
    // The initialisers run in the order the members are declared: the keyring first, then the
    // cloud session, the observer around it, the computer that uses both, and last the vault added
    // to that computer. The vault is therefore in place before the body signs in and looks up its
    // model.
    Computer(CloudDatabaseWorld& world, const std::string& person, const std::string& appAccount,
        const LocalVault& contents)
        : cloud(world.open(person))
        , observed(std::make_shared<ObservedCloudKit>(cloud))
        , computer(TestComputer::Setup()
                       .onKeychain(keyring.keychain())
                       .onCloudDatabase(containerIdentifier, observed))
        , id(computer.addVault("Personal", contents))
    {
        account().signIn(appAccount);
        library = &computer.library();
        vault = LibraryHarness::modelOf(*library, id);
        // A missing model leaves the pointer null instead of crashing here, so that the fixture's
        // `computer()` can report it as a test failure.
        if (vault) {
            // Syncs must start only where a test asks for them; one left scheduled could run in
            // the middle of a later step and upset the commit and fetch counts.
            vault->cancelPendingSync();
        }
    }

    // The message the sync ended with; none when it succeeded.
    std::optional<QString> sync()
    {
        // The outcome is read from `syncError()`, not from what `finish()` returns. The error is
        // copied before the pending sync is cancelled, and the cancelling keeps a follow-up sync
        // from running after this call.
        TaskRunner::finish(vault->sync());
        std::optional<QString> error = vault->syncError();
        vault->cancelPendingSync();
        return error;
    }
    // Lists the codes in document order, so comparing the links of two computers checks the order
    // as well as the contents. An entry without a URI still takes a place, as "-", and so counts
    // in the comparison.
    std::vector<std::string> links() const
    {
        std::vector<std::string> links;
        for (const CodeEntry& entry : vault->local().document.entries) {
            links.push_back(entry.uri ? std::string(entry.uri->begin(), entry.uri->end()) : "-");
        }
        return links;
    }
    // Counters and hooks of this computer's own cloud traffic. Each computer has its own observer,
    // so the owner's commits never show up in a participant's counts.
    CloudKitObservation& observation() { return *observed->observation; }
    FakeAccountSession& account() { return computer.fakeAccount(); }
    FakeClock& clock() { return computer.fakeClock(); }

    // Declared before `computer`, which is built on its keychain. Members are destroyed in
    // reverse, so the computer is gone before the keyring items it uses; moving this line below it
    // would break both.
    KeyringKeychain keyring { "computer" };
    // The session beneath the observer. Tests reach through it to `faults()` to lose commits or
    // switch the cloud user, while `observed` counts calls and loses replies.
    std::shared_ptr<CloudDatabase> cloud;
    std::shared_ptr<ObservedCloudKit> observed;
    TestComputer computer;
    Uuid id;
    // Neither pointer owns anything: the library belongs to `computer` and the vault model to the
    // library, so both are good only as long as this struct lives.
    VaultLibrary* library = nullptr;
    AuthenticatorVault* vault = nullptr;
};

// Runs as a hook inside a sync. The parameters are taken by value because a coroutine keeps its
// parameters in its own frame, while the caller's temporary code may be gone before the body runs.
// Cancelling the pending sync leaves it to the sync already under way to notice the new code.
QCoro::Task<void> addWhileSaving(QPointer<AuthenticatorVault> vault, OTPAuthURI added)
{
    vault->add({ added });
    vault->cancelPendingSync();
    co_return;
}

// The computers of one test share the fixture's `world()`, which is how they meet in the same
// cloud database. The helpers return computers with no sync pending, and each test decides who
// syncs and when.
class ICloudPeople : public DriverTest {
protected:
    std::unique_ptr<Computer> computer(
        const std::string& person, const std::string& appAccount, const LocalVault& contents)
    {
        auto made = std::make_unique<Computer>(world(), person, appAccount, contents);
        // Only an EXPECT is possible here, since ASSERT needs a function that returns void. A test
        // goes on after this failure, with a null vault.
        EXPECT_NE(made->vault, nullptr);
        return made;
    }

    // Alice's vault of two codes, backed up to iCloud.
    std::unique_ptr<Computer> owner()
    {
        auto alice = computer("alice", "app-alice", localCodes({ 0, 1 }));
        EXPECT_EQ(
            TaskRunner::finish(alice->vault->enableBackup(VaultDestination::cloudKit)), nullptr);
        // Enabling the backup may leave a sync scheduled; without this it could add commits that a
        // test does not expect.
        alice->vault->cancelPendingSync();
        return alice;
    }

    // The recipient's empty vault asks to join; the owner approves with the role, and the link
    // it hands back opens the share into the vault that asked.
    void join(Computer& owner, Computer& recipient, Role role)
    {
        // ASSERT leaves only this helper, not the test that called it. After a failure here the
        // test carries on with a recipient that has not joined.
        ASSERT_EQ(
            TaskRunner::finish(recipient.vault->cloudKitSharing().requestCloudKitShare()), nullptr);
        ASSERT_TRUE(recipient.vault->local().pendingCloudKitShare.has_value());
        // The request makes the trip as text, encoded and decoded again, the way people would pass
        // it on, so the code format is tested along with the approval. The verification code must
        // survive the trip, because both sides compare it.
        const std::string code = CloudKitShareCode::encode(
            *recipient.vault->local().pendingCloudKitShare, CloudKitShareCode::shareRequestPrefix);
        const auto request = CloudKitShareCode::decode<CloudKitShareRequest>(
            code, CloudKitShareCode::shareRequestPrefix);
        EXPECT_EQ(request.verificationCode(),
            recipient.vault->local().pendingCloudKitShare->verificationCode());
        const CloudKitShareTicket ticket = TaskRunner::valueOf(
            owner.vault->cloudKitSharing().approveCloudKitShare(request, role));
        const std::string link = url(VaultInvitationLink::iCloudInvite,
            CloudKitShareCode::encode(ticket, CloudKitShareCode::ticketPrefix));

        const CloudKitShareTicket opened = CloudKitShareTicket::parse(link);
        // The library picks the vault by matching the opened ticket against its pending request,
        // at the recipient's own time. It has to find the very vault that asked, which is then the
        // one that accepts.
        AuthenticatorVault* target
            = recipient.library->cloudKitShareRecipient(opened, recipient.clock().now());
        ASSERT_EQ(target, recipient.vault);
        ASSERT_EQ(
            TaskRunner::finish(recipient.library->acceptCloudKitShare(opened, target)), nullptr);
        recipient.vault->cancelPendingSync();
    }
};

// The second computer's vault starts with a code of its own, so the test can tell joining from
// overwriting: the result must hold the owner's two codes and that one.
TEST_P(ICloudPeople, AnotherComputerOfTheOwnerJoinsByApprovalAndKeepsItsOwnCodes)
{
    const auto first = owner();
    const auto second = computer("alice", "app-alice", localCodes({ 5 }));

    // A second request replaces the first: the first one's approval no longer opens.
    ASSERT_EQ(TaskRunner::finish(second->vault->cloudKitDevices().requestCloudKitDeviceApproval()),
        nullptr);
    // Copied, not referenced, because the next request replaces the pending one in the vault.
    const CloudKitDeviceRequest earlier = *second->vault->local().pendingCloudKitApproval;
    // This request goes through its text form and back; the later approval passes the object
    // directly, so both ways in are covered.
    const std::string earlierApproval = TaskRunner::valueOf(
        first->vault->cloudKitDevices().approveCloudKitDevice(CloudKitDeviceRequest::parse(
            CloudKitShareCode::encode(earlier, CloudKitShareCode::deviceRequestPrefix))));
    ASSERT_EQ(TaskRunner::finish(second->vault->cloudKitDevices().requestCloudKitDeviceApproval()),
        nullptr);
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(
                  second->library->restoreCloudKitApproval(earlierApproval, second->vault))),
        VaultCase::invalidDeviceApproval);

    const std::string approval
        = TaskRunner::valueOf(first->vault->cloudKitDevices().approveCloudKitDevice(
            *second->vault->local().pendingCloudKitApproval));
    EXPECT_EQ(approval.size(), 113U);
    // Reading the seed does not use up the request: the same approval is opened again by the
    // restore below and must still work.
    EXPECT_EQ(TaskRunner::valueOf(second->vault->cloudKitDevices().cloudKitSeed(approval)),
        *first->vault->local().recoverySeed);
    ASSERT_EQ(TaskRunner::finish(second->library->restoreCloudKitApproval(approval, second->vault)),
        nullptr);
    second->vault->cancelPendingSync();

    // A reference to the live vault, taken after the restore. The checks below show that the seed
    // and account now match the first computer, the request is cleared, and the local code stayed,
    // 2 + 1 = 3.
    const LocalVault& added = second->vault->local();
    EXPECT_EQ(added.destination(), VaultDestination::cloudKit);
    EXPECT_EQ(added.recoverySeed, first->vault->local().recoverySeed);
    EXPECT_EQ(added.providerAccountID, first->vault->local().providerAccountID);
    EXPECT_FALSE(added.pendingCloudKitApproval.has_value());
    EXPECT_EQ(added.document.codes().size(), 3U);

    // Both now sync the same zone and hold all three codes.
    EXPECT_EQ(second->sync(), std::nullopt);
    // The second computer syncs first, so its code is already in the cloud when the first one
    // looks, and one sync each is enough.
    EXPECT_EQ(first->sync(), std::nullopt);
    EXPECT_EQ(first->links(), second->links());
    EXPECT_EQ(first->vault->local().document.codes().size(), 3U);
}

// One request is tried twice against two different refusals. The first cause is undone before the
// second is set up, so each error can only come from its own cause.
TEST_P(ICloudPeople, ApprovingAComputerChecksTheICloudAccountAndTheRequestsAge)
{
    const auto first = owner();
    const auto second = computer("alice", "app-alice", LocalVault {});
    ASSERT_EQ(TaskRunner::finish(second->vault->cloudKitDevices().requestCloudKitDeviceApproval()),
        nullptr);
    const CloudKitDeviceRequest request = *second->vault->local().pendingCloudKitApproval;

    // The cloud session now answers as bob while the app account stays alice's, so it is the cloud
    // identity that gets the approval refused.
    first->cloud->faults().switchUserAfter(0, world().person("bob"));
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(
                  first->vault->cloudKitDevices().approveCloudKitDevice(request))),
        VaultCase::wrongICloudAccount);
    first->cloud->faults().switchUserAfter(0, world().person("alice"));

    // Only the approver's clock moves; the computer that asked keeps its time. The age is thus
    // judged by the approving side, and at 15 minutes the request is already too old.
    first->clock().setWallTime(first->clock().now() + std::chrono::minutes(15));
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(
                  first->vault->cloudKitDevices().approveCloudKitDevice(request))),
        VaultCase::expiredDeviceApproval);
}

// Revisions carry the proof here: the first code takes the vault from `before` to `before + 1`,
// and the sync interrupted by a third code ends at `before + 3`, two writes later.
TEST_P(ICloudPeople, AnEditorJoinsWithTheOwnersCodesAndWritesItsOwn)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    join(*alice, *bob, Role::editor);

    EXPECT_EQ(bob->links(), alice->links());
    ASSERT_TRUE(bob->vault->local().sharedCloudKit.has_value());
    EXPECT_EQ(bob->vault->local().sharedCloudKit->role, Role::editor);
    EXPECT_EQ(bob->vault->local().destination(), VaultDestination::cloudKit);
    EXPECT_FALSE(bob->vault->local().pendingCloudKitShare.has_value());
    EXPECT_TRUE(bob->vault->lastSync().has_value());
    const std::vector<CloudKitShareMember> members
        = TaskRunner::valueOf(alice->vault->cloudKitSharing().cloudKitShareMembers());
    // The owner is not listed as a member, so one join gives a list of one.
    ASSERT_EQ(members.size(), 1U);
    EXPECT_EQ(members.front().appAccount, "app-bob");
    EXPECT_EQ(members.front().role, Role::editor);

    // A code of its own: exactly one write, of the next revision.
    bob->vault->add({ account("Bob") });
    const std::uint64_t before = bob->vault->local().lastRevision;
    // Taken after joining, which may have made commits of its own; only the difference counts.
    const int commits = bob->observation().commits;
    EXPECT_EQ(bob->sync(), std::nullopt);
    EXPECT_EQ(bob->observation().commits, commits + 1);
    EXPECT_EQ(bob->vault->local().lastRevision, before + 1);

    // A code added while the write is under way takes a second attempt, and reaches the owner.
    bob->vault->add({ account("Bob2") });
    bob->vault->cancelPendingSync();
    // The hook fires once the sync has prepared its write but before the commit goes out, so
    // "Bob3" cannot be part of that write. The lambda is a plain one that copies the vault pointer
    // into the coroutine's parameter, so nothing depends on the lambda outliving the call.
    bob->observation().beforeNextCommit = [vault = QPointer<AuthenticatorVault>(bob->vault)] {
        return addWhileSaving(vault, account("Bob3"));
    };
    EXPECT_EQ(bob->sync(), std::nullopt);
    EXPECT_EQ(bob->vault->local().lastRevision, before + 3);
    EXPECT_EQ(alice->sync(), std::nullopt);
    EXPECT_EQ(alice->links(), bob->links());
    // The owner's two codes plus "Bob", "Bob2" and "Bob3".
    EXPECT_EQ(alice->vault->local().document.codes().size(), 5U);
}

// The owner changes the vault after the join, so the reader has something new to fetch. Its commit
// count must stand still while its codes and revision catch up with the owner's.
TEST_P(ICloudPeople, AReaderAdoptsTheOwnersCodesAndNeverWrites)
{
    const auto alice = owner();
    const auto carol = computer("carol", "app-carol", LocalVault {});
    join(*alice, *carol, Role::reader);
    EXPECT_FALSE(carol->vault->canEdit());

    alice->vault->add({ account("Alice") });
    EXPECT_EQ(alice->sync(), std::nullopt);
    const int commits = carol->observation().commits;
    EXPECT_EQ(carol->sync(), std::nullopt);
    EXPECT_EQ(carol->observation().commits, commits);
    EXPECT_EQ(carol->links(), alice->links());
    EXPECT_EQ(carol->vault->local().lastRevision, alice->vault->local().lastRevision);
}

// Two ways for a sync to give up: it loses the race too often, or it finds the cloud older than
// what the vault has already seen.
TEST_P(ICloudPeople, FourLostRacesEndTheSyncAndAnOlderManifestIsRefused)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    join(*alice, *bob, Role::editor);
    bob->vault->add({ account("Bob") });
    bob->vault->cancelPendingSync();

    // Exactly as many losses as the sync makes attempts. They are used up by the first sync, so
    // the later one meets the manifest check and not another conflict. A lost commit still counts
    // in the observer, hence the difference of 4.
    bob->cloud->faults().loseNextCommits("snapshot", 4);
    const int fetches = bob->observation().fetches;
    const int commits = bob->observation().commits;
    EXPECT_EQ(bob->sync(), messageOf(VaultCase::syncConflict));
    // Four attempts: each read the snapshot to fetch and again to write.
    EXPECT_EQ(bob->observation().commits - commits, 4);
    EXPECT_EQ(bob->observation().fetches - fetches, 8);

    // A vault file that already saw a newer manifest than the one stored is not rolled back.
    LocalVault ahead = bob->vault->local();
    // Well above the generation that these few writes can have reached in the cloud, so the stored
    // manifest looks like an older one.
    ahead.sharedCloudKit->generation = 99;
    // The file is changed underneath the running vault, which goes on with its old state until
    // `reload()` reads it back in.
    bob->computer.store().vault(bob->id).save(ahead);
    bob->vault->reload();
    bob->vault->cancelPendingSync();
    EXPECT_EQ(bob->sync(), messageOf(VaultCase::olderBackup));
}

// A ticket answers one particular request. The first ticket fails because its request was
// replaced, the second because it comes too late, and the request still pending must survive both.
TEST_P(ICloudPeople, ATicketForAReplacedOrTooOldRequestLeavesTheRequestPending)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    ASSERT_EQ(TaskRunner::finish(bob->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    const CloudKitShareTicket replaced
        = TaskRunner::valueOf(alice->vault->cloudKitSharing().approveCloudKitShare(
            *bob->vault->local().pendingCloudKitShare, Role::reader));
    ASSERT_EQ(TaskRunner::finish(bob->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    const CloudKitShareRequest request = *bob->vault->local().pendingCloudKitShare;
    // Finding the recipient and accepting are checked separately: the lookup throws when no
    // pending request fits the ticket, and accepting refuses as well when the vault is handed to
    // it directly.
    EXPECT_EQ(
        vaultErrorOf([&] { bob->library->cloudKitShareRecipient(replaced, bob->clock().now()); }),
        VaultCase::cloudKitInvitationNeedsRequest);
    EXPECT_EQ(
        vaultErrorCase(TaskRunner::finish(bob->library->acceptCloudKitShare(replaced, bob->vault))),
        VaultCase::cloudKitInvitationNeedsRequest);

    const CloudKitShareTicket ticket = TaskRunner::valueOf(
        alice->vault->cloudKitSharing().approveCloudKitShare(request, Role::reader));
    // The recipient's clock alone moves, by 900 seconds, which is the same 15 minutes that an
    // owner allows a computer's request.
    bob->clock().setWallTime(bob->clock().now() + std::chrono::seconds(900));
    EXPECT_EQ(
        vaultErrorCase(TaskRunner::finish(bob->library->acceptCloudKitShare(ticket, bob->vault))),
        VaultCase::expiredDeviceApproval);
    // The late ticket leaves the request as it was, and the vault is not stuck in a running sync.
    EXPECT_EQ(bob->vault->local().pendingCloudKitShare, request);
    EXPECT_FALSE(bob->vault->isSyncing());
}

// An editor and a reader both join, and the reader is revoked. The editor then writes and the
// owner reads it, which shows that the share still works for those who stay.
TEST_P(ICloudPeople, ARevokedPersonIsShutOutAndTheOthersGoOn)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    const auto carol = computer("carol", "app-carol", LocalVault {});
    join(*alice, *bob, Role::editor);
    join(*alice, *carol, Role::reader);

    const std::vector<CloudKitShareMember> members
        = TaskRunner::valueOf(alice->vault->cloudKitSharing().cloudKitShareMembers());
    ASSERT_EQ(members.size(), 2U);
    // The order of the members is not assumed. With exactly two of them, the reader is either the
    // front one or the back one.
    const CloudKitShareMember revoked
        = members.front().appAccount == "app-carol" ? members.front() : members.back();
    // The approvals asked for no sync of the owner's vault; the revocation asks for one.
    alice->clock().advance(AuthenticatorVault::syncDelay);
    EXPECT_FALSE(alice->vault->isSyncing());
    ASSERT_EQ(
        TaskRunner::finish(alice->vault->cloudKitSharing().revokeCloudKitShare(revoked)), nullptr);
    // Noted before the clock moves, so the wait below can tell the sync that follows the
    // revocation from an earlier one.
    const std::optional<QDateTime> synced = alice->vault->lastSync();
    // The revocation only schedules its sync; moving the fake clock by the full delay is what
    // makes it due.
    alice->clock().advance(AuthenticatorVault::syncDelay);
    // advance() runs the pending events, so the whole sync may already have ended there: wait for
    // its result rather than look for it running.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !alice->vault->isSyncing() && alice->vault->lastSync() != synced; }));
    EXPECT_EQ(alice->vault->syncError(), std::nullopt);
    EXPECT_EQ(
        TaskRunner::valueOf(alice->vault->cloudKitSharing().cloudKitShareMembers()).size(), 1U);

    EXPECT_EQ(carol->sync(), messageOf(VaultCase::deviceAccessDenied));
    bob->vault->add({ account("Bob") });
    EXPECT_EQ(bob->sync(), std::nullopt);
    EXPECT_EQ(alice->sync(), std::nullopt);
    EXPECT_EQ(alice->links(), bob->links());
}

// A lost reply means the cloud has the change but the caller got an error. Both halves repeat the
// operation and compare commit counts: the repeat must recognise the earlier result and add no
// commit.
TEST_P(ICloudPeople, ALostReplyLosesNothingAndTheRetryWritesNothingTwice)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    ASSERT_EQ(TaskRunner::finish(bob->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    const CloudKitShareRequest request = *bob->vault->local().pendingCloudKitShare;

    // The approval (after the commit that prepares the share) was committed but its answer never
    // came: approving again only answers.
    alice->observation().loseReplyOfCommit = alice->observation().commits + 2;
    EXPECT_NE(TaskRunner::failureOf(
                  alice->vault->cloudKitSharing().approveCloudKitShare(request, Role::editor)),
        nullptr);
    // Counted after the failed attempt, so it already includes the commit whose reply was lost.
    // The repeat must leave it unchanged, and the person must be listed once, not twice.
    const int ownerCommits = alice->observation().commits;
    const CloudKitShareTicket ticket = TaskRunner::valueOf(
        alice->vault->cloudKitSharing().approveCloudKitShare(request, Role::editor));
    EXPECT_EQ(alice->observation().commits, ownerCommits);
    EXPECT_EQ(
        TaskRunner::valueOf(alice->vault->cloudKitSharing().cloudKitShareMembers()).size(), 1U);
    ASSERT_EQ(TaskRunner::finish(bob->library->acceptCloudKitShare(ticket, bob->vault)), nullptr);
    bob->vault->cancelPendingSync();

    // The editor's write was committed but its answer lost: the next sync finds it there.
    bob->vault->add({ account("Bob") });
    bob->vault->cancelPendingSync();
    const std::uint64_t before = bob->vault->local().lastRevision;
    // The very next commit, as a sync needs no preparing one; the approval above had to aim at the
    // second.
    bob->observation().loseReplyOfCommit = bob->observation().commits + 1;
    EXPECT_NE(bob->sync(), std::nullopt);
    // Without a reply the vault does not move its revision on. The next sync does that, from
    // `before` to `before + 1`, with no further commit.
    EXPECT_EQ(bob->vault->local().lastRevision, before);
    const int commits = bob->observation().commits;
    EXPECT_EQ(bob->sync(), std::nullopt);
    EXPECT_EQ(bob->observation().commits, commits);
    EXPECT_EQ(bob->vault->local().lastRevision, before + 1);
    EXPECT_EQ(alice->sync(), std::nullopt);
    EXPECT_EQ(alice->links(), bob->links());
}

// Four computers stand for four states: alice owns an iCloud vault, bob takes part in her share,
// carol's empty vault waits for a share, and the laptop has a code of its own and waits for a
// device approval.
TEST_P(ICloudPeople, EachOperationRefusesAVaultInTheWrongStateAndChangesNothing)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    join(*alice, *bob, Role::editor);
    const auto carol = computer("carol", "app-carol", LocalVault {});
    ASSERT_EQ(TaskRunner::finish(carol->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    const CloudKitShareRequest shareRequest = *carol->vault->local().pendingCloudKitShare;
    const auto laptop = computer("alice", "app-alice", localCodes({ 3 }));
    ASSERT_EQ(TaskRunner::finish(laptop->vault->cloudKitDevices().requestCloudKitDeviceApproval()),
        nullptr);
    const CloudKitDeviceRequest deviceRequest = *laptop->vault->local().pendingCloudKitApproval;

    const std::vector<Computer*> computers { alice.get(), bob.get(), carol.get(), laptop.get() };
    // Filled in the same order as `computers`, so equal indexes belong together in the comparison
    // near the end.
    std::vector<LocalVault> before;
    for (const Computer* each : computers) {
        before.push_back(each->vault->local());
    }
    // The lambdas hold references and run later, one after another, on the same vaults. A row that
    // changed a vault would therefore disturb the rows after it and fail the comparison below.
    const struct {
        const char* what;
        std::function<std::exception_ptr()> run;
        VaultCase expected;
    } cases[] = {
        { "a participant lists people",
            [&] {
                return TaskRunner::failureOf(bob->vault->cloudKitSharing().cloudKitShareMembers());
            },
            VaultCase::deviceAccessDenied },
        { "a participant approves a person",
            [&] {
                return TaskRunner::failureOf(
                    bob->vault->cloudKitSharing().approveCloudKitShare(shareRequest, Role::reader));
            },
            VaultCase::deviceAccessDenied },
        { "a participant approves a computer",
            [&] {
                return TaskRunner::failureOf(
                    bob->vault->cloudKitDevices().approveCloudKitDevice(deviceRequest));
            },
            VaultCase::backupNotFound },
        { "an iCloud vault asks to join a share",
            [&] {
                return TaskRunner::finish(alice->vault->cloudKitSharing().requestCloudKitShare());
            },
            VaultCase::syncUnavailable },
        { "a vault with codes asks to join a share",
            [&] {
                return TaskRunner::finish(laptop->vault->cloudKitSharing().requestCloudKitShare());
            },
            VaultCase::inviteNeedsEmptyVault },
        { "an iCloud vault asks for another computer's seed",
            [&] {
                return TaskRunner::finish(
                    alice->vault->cloudKitDevices().requestCloudKitDeviceApproval());
            },
            VaultCase::syncConflict },
        { "an approval code opens on a vault that asked for none",
            [&] {
                // As long as a real approval code. Carol does have a request pending, but for a
                // share, and that must not count as one for a device.
                return TaskRunner::failureOf(
                    carol->vault->cloudKitDevices().cloudKitSeed(std::string(113, 'A')));
            },
            VaultCase::invalidDeviceApproval },
        { "a ticket opens on a vault that asked for none",
            [&] {
                // The reverse of the row above: the laptop waits for a device approval, which must
                // not let a share ticket in.
                return TaskRunner::finish(
                    laptop->vault->cloudKitSharing().acceptCloudKitShare(ShareFixtures::ticket()));
            },
            VaultCase::invalidInvite },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(vaultErrorCase(each.run()), each.expected);
    }

    // Signed in to the app as someone else: the owner and the participant are both refused.
    alice->account().signIn("app-mallory");
    EXPECT_EQ(vaultErrorCase(
                  TaskRunner::failureOf(alice->vault->cloudKitSharing().cloudKitShareMembers())),
        VaultCase::wrongAccount);
    bob->account().signIn("app-mallory");
    // The refusal has to come before the cloud is read, so the fetch count must not move.
    const int fetches = bob->observation().fetches;
    EXPECT_EQ(bob->sync(), messageOf(VaultCase::wrongAccount));
    EXPECT_EQ(bob->observation().fetches, fetches);

    // Runs after the account switches too, so those refusals are also shown to leave the vaults
    // unchanged.
    for (std::size_t index = 0; index < computers.size(); ++index) {
        EXPECT_EQ(computers[index]->vault->local(), before[index]) << index;
    }

    // A vault holds at most one pending iCloud request: the newer kind replaces the other.
    ASSERT_EQ(TaskRunner::finish(carol->vault->cloudKitDevices().requestCloudKitDeviceApproval()),
        nullptr);
    EXPECT_FALSE(carol->vault->local().pendingCloudKitShare.has_value());
    EXPECT_TRUE(carol->vault->local().pendingCloudKitApproval.has_value());
    ASSERT_EQ(TaskRunner::finish(carol->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    EXPECT_FALSE(carol->vault->local().pendingCloudKitApproval.has_value());
    carol->vault->cloudKitSharing().discardCloudKitShareRequest();
    EXPECT_FALSE(carol->vault->local().pendingCloudKitShare.has_value());
}

// Each operation is caught at the same point, with the user lookup about to be made, and must end
// as cancelled: no vault change, no commit, no error message.
TEST_P(ICloudPeople, SigningOutWhileAnOperationWaitsEndsItQuietlyAndStoresNothing)
{
    const auto alice = owner();
    const auto bob = computer("bob", "app-bob", LocalVault {});
    ASSERT_EQ(TaskRunner::finish(bob->vault->cloudKitSharing().requestCloudKitShare()), nullptr);
    const CloudKitShareRequest request = *bob->vault->local().pendingCloudKitShare;
    const auto laptop = computer("alice", "app-alice", LocalVault {});

    const struct {
        const char* what;
        Computer* computer;
        std::function<std::exception_ptr()> run;
    } cases[] = {
        { "asking to join a share", bob.get(),
            [&] {
                return TaskRunner::finish(bob->vault->cloudKitSharing().requestCloudKitShare());
            } },
        { "asking for another computer's seed", laptop.get(),
            [&] {
                return TaskRunner::finish(
                    laptop->vault->cloudKitDevices().requestCloudKitDeviceApproval());
            } },
        { "approving a person", alice.get(),
            [&] {
                return TaskRunner::failureOf(
                    alice->vault->cloudKitSharing().approveCloudKitShare(request, Role::editor));
            } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Computer& computer = *each.computer;
        // Taken anew for each row, since the computers differ and bob's request from the setup has
        // to survive his row.
        const LocalVault before = computer.vault->local();
        const int commits = computer.observation().commits;
        // Signs out in the middle of the operation, not before it. The hook refers to `computer`,
        // which the test keeps alive until after the run.
        computer.observation().beforeNextUserLookup = [&computer] { computer.account().signOut(); };
        const std::exception_ptr failure = each.run();
        ASSERT_NE(failure, nullptr);
        EXPECT_THROW(std::rethrow_exception(failure), OperationCancelled);
        EXPECT_EQ(computer.vault->local(), before);
        EXPECT_EQ(computer.observation().commits, commits);
        EXPECT_EQ(computer.vault->syncError(), std::nullopt);
    }
    // The last row left alice signed out. Back in, she finds no members, so the interrupted
    // approval did not reach the cloud either.
    alice->account().signIn("app-alice");
    EXPECT_TRUE(
        TaskRunner::valueOf(alice->vault->cloudKitSharing().cloudKitShareMembers()).empty());
}

// Runs each test once per driver returned by `drivers()`, so a new test in this fixture must hold
// on both databases.
INSTANTIATE_TEST_SUITE_P(Drivers, ICloudPeople, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
