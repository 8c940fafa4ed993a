// VaultCloudKitSharing: the recipient's share request and its acceptance, and the owner's list,
// approval and revocation of people, each through the port of its side of iCloud.
#include "vault/VaultCloudKitSharing.h"

#include "cloudkit/CloudKitClients.h"
#include "cloudkit/CloudKitOwnerRemote.h"
#include "cloudkit/CloudKitParticipantRemote.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "vault/VaultCore.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

// Lets a recipient join an owner's iCloud vault, and lets the owner manage who has joined. The
// recipient persists a request, the owner's approval turns it into a ticket, and accepting that
// ticket replaces the recipient's empty document and binds the vault to the shared one. The
// owner's three operations all go through cloudKitShareOwner, which checks ownership and accounts
// and supplies the client, token and access for the call. After a remote call, the operation's
// check must pass before its result is used.
VaultCloudKitSharing::VaultCloudKitSharing(VaultCore& core)
    : m_core(core)
{
}

QCoro::Task<void> VaultCloudKitSharing::requestCloudKitShare()
{
    // Shared by the tests before and after the wait, reading the live vault each time.
    const auto mayRequest = [this] {
        const LocalVault& local = m_core.local();
        return local.destination() == VaultDestination::onDevice && !m_core.isSyncing()
            && !local.pendingInvite;
    };
    if (!mayRequest() || !m_core.cloudKitShares().participant) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    // Joining replaces the document, so codes already here would be lost; the vault must be empty
    // before a request is made.
    if (!m_core.local().document.codes().empty()) {
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    // Codes may have been added, or a sync begun, while the account context was fetched. What was
    // a clear refusal before the wait is now reported as a conflict.
    if (!mayRequest() || !m_core.local().document.codes().empty() || !access.uid) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const ManagedDevice device = m_core.device(*access.uid);
    LocalVault requesting = m_core.local();
    requesting.pendingCloudKitShare = CloudKitShareRequest::make(
        access.uid, access.providerAccountID, device, m_core.clock().now());
    // A vault waits for either a share or a device approval, not both; requesting a device
    // approval drops the share request in the same way.
    requesting.pendingCloudKitApproval.reset();
    m_core.persist(requesting);
}

void VaultCloudKitSharing::discardCloudKitShareRequest()
{
    // A running operation may be about to use the request, as joinSharedVault does, so it cannot
    // be dropped until that has ended.
    if (m_core.isSyncing()) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    LocalVault discarded = m_core.local();
    discarded.pendingCloudKitShare.reset();
    m_core.persist(discarded);
}

QCoro::Task<void> VaultCloudKitSharing::acceptCloudKitShare(CloudKitShareTicket ticket)
{
    std::shared_ptr<CloudKitParticipantRemote> client = m_core.cloudKitShares().participant;
    const LocalVault& local = m_core.local();
    if (local.destination() != VaultDestination::onDevice || m_core.isSyncing()
        || !local.pendingCloudKitShare || !client) {
        throw VaultError(VaultError::Case::invalidInvite);
    }
    // Copied because local refers to the live vault; the ticket is checked and accepted against
    // this one request even if the stored one changes.
    const CloudKitShareRequest pending = *local.pendingCloudKitShare;
    ticket.check(pending, m_core.clock().now());
    // The tests above throw before anything is held. From here the vault is held, and complete
    // must run to release it whether the join succeeds or fails.
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::held, {});
    QCoro::Task<void> body
        = joinSharedVault(std::move(ticket), pending, std::move(client), operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> VaultCloudKitSharing::joinSharedVault(CloudKitShareTicket ticket,
    CloudKitShareRequest pending, std::shared_ptr<CloudKitParticipantRemote> client,
    VaultOperation operation)
{
    const VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    if (!access.uid) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    const ManagedDevice device = m_core.device(*access.uid);
    CloudKitSharedRevision shared
        = co_await client->acceptSharedVault(ticket, pending, device, access, m_core.clock());
    // Nothing is stored if the account generation changed during the remote call, even though the
    // remote side may already have accepted.
    operation.check();

    // The owner's document replaces the empty one: a participant adopts, never merges, at first.
    LocalVault joined = m_core.local();
    joined.document = std::move(shared.document);
    // Sets the floor for later syncs: a shared vault adopted at revision 12 starts from 12, not
    // from 0.
    joined.lastRevision = shared.revision;
    joined.cloudUID = access.uid;
    joined.providerAccountID = access.providerAccountID;
    joined.storedDestination = VaultDestination::cloudKit;
    joined.pendingCloudKitShare.reset();
    joined.sharedCloudKit = std::move(shared.binding);
    // Document, revision, accounts, destination and binding go into the file in one write, so it
    // never holds a binding without its document. With sharedCloudKit set, later syncs take the
    // shared branch instead of the plain one.
    m_core.persist(joined);
    m_core.markSynced();
}

// Proves the right to act as owner and gathers what an owner's call needs. Ownership is tested
// before the wait, and the accounts after it, against the vault as it then stands.
QCoro::Task<VaultCloudKitSharing::ShareOwner> VaultCloudKitSharing::cloudKitShareOwner(
    VaultOperation operation)
{
    if (!m_core.canApproveCloudKitDevice() || !m_core.local().recoverySeed) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    // Copied before the wait, so the client and the token below come from the same seed even if
    // the vault's own is replaced or removed.
    const Bytes seed = *m_core.local().recoverySeed;
    const std::shared_ptr<CloudKitOwnerRemote> owner = m_core.cloudKitShares().owner;
    if (!owner) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    const LocalVault& local = m_core.local();
    if (access.uid != local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (access.providerAccountID != local.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    const VaultCrypto crypto(seed, VaultDestination::cloudKit);
    // The token is derived from the seed for the iCloud destination, the same way syncPlain
    // derives it, so both address the same vault.
    co_return ShareOwner { owner->withOwnerSeed(seed), crypto.token(), std::move(access) };
}

QCoro::Task<std::vector<CloudKitShareMember>> VaultCloudKitSharing::cloudKitShareMembers()
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const ShareOwner owner = co_await cloudKitShareOwner(operation);
    std::vector<CloudKitShareMember> members
        = co_await owner.client->approvedMembers(owner.token, owner.access);
    // The list is returned only if the operation still stands, so members fetched under a former
    // account are not shown after a sign-out.
    operation.check();
    co_return members;
}

QCoro::Task<CloudKitShareTicket> VaultCloudKitSharing::approveCloudKitShare(
    CloudKitShareRequest request, ManagedVaultRole role)
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const ShareOwner owner = co_await cloudKitShareOwner(operation);
    CloudKitShareTicket ticket = co_await owner.client->approveSharedDevice(
        std::move(request), role, owner.token, owner.access, m_core.clock());
    // A failure here withholds the ticket from the caller, although the approval itself has
    // already been made remotely.
    operation.check();
    co_return ticket;
}

QCoro::Task<void> VaultCloudKitSharing::revokeCloudKitShare(CloudKitShareMember member)
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const ShareOwner owner = co_await cloudKitShareOwner(operation);
    co_await owner.client->revokeSharedMember(std::move(member), owner.token, owner.access);
    operation.check();
    // Asked for only after the revocation has succeeded and the check has passed. It is the
    // debounced request, so this returns without waiting for the sync.
    m_core.scheduleSync();
}

} // namespace tallykeep
