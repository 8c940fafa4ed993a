// AuthenticatorVault: sharing an iCloud vault. On the recipient's computer an empty vault stores a
// share request, can drop it again, and accepts the ticket that answers it, becoming a
// participant of the owner's vault. On the owner's computer the vault lists the people approved,
// approves a request with a role and revokes a person. Only accepting holds the vault; the
// owner's operations leave the syncing mark alone and only check the account generation.
#include "cloudkit/CloudKitVaultAPI.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

// Stores a request in the vault file, tied to the account, the iCloud account and this computer's
// device. A request stored earlier is overwritten, so only the latest one is pending.
QCoro::Task<void> AuthenticatorVault::requestCloudKitShare()
{
    if (m_local.destination() != VaultDestination::onDevice || m_isSyncing || m_local.pendingInvite
        || !cloudKitClient()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    if (!m_local.document.codes().empty()) {
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const VaultRemoteAccess access = co_await cloudKitApprovalAccess(operation);
    // The operation is unheld, so the vault can change during the wait and every condition on it
    // is tested again. A code added meanwhile now ends in syncConflict, not inviteNeedsEmptyVault.
    if (m_local.destination() != VaultDestination::onDevice || m_isSyncing || m_local.pendingInvite
        || !m_local.document.codes().empty() || !access.uid) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const ManagedDevice device = m_deviceForAccount(*access.uid);
    // Copied only after the wait: a copy taken before it would write back old state over changes
    // made meanwhile.
    LocalVault requesting = m_local;
    requesting.pendingCloudKitShare
        = CloudKitShareRequest::make(access.uid, access.providerAccountID, device, m_clock->now());
    // At most one kind of request is pending: storing a device request clears the share request in
    // the same way.
    requesting.pendingCloudKitApproval.reset();
    persist(requesting);
}

void AuthenticatorVault::discardCloudKitShareRequest()
{
    // An accept that holds the vault is working from the stored request, so it cannot be dropped
    // under it.
    if (m_isSyncing) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    LocalVault discarded = m_local;
    discarded.pendingCloudKitShare.reset();
    persist(discarded);
}

// Checks the ticket against the stored request and the current time before the vault is held, so a
// refused ticket starts no operation. The joining itself is left to joinSharedVault.
QCoro::Task<void> AuthenticatorVault::acceptCloudKitShare(CloudKitShareTicket ticket)
{
    const std::shared_ptr<CloudKitVaultAPI> client = cloudKitClient();
    if (m_local.destination() != VaultDestination::onDevice || m_isSyncing
        || !m_local.pendingCloudKitShare || !client) {
        throw VaultError(VaultError::Case::invalidInvite);
    }
    // One copy serves both the check and the join, so both see the same request.
    const CloudKitShareRequest pending = *m_local.pendingCloudKitShare;
    ticket.check(pending, m_clock->now());
    const VaultOperation operation(*this, VaultOperation::Kind::held);
    QCoro::Task<void> body = joinSharedVault(std::move(ticket), pending, client, operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> AuthenticatorVault::joinSharedVault(CloudKitShareTicket ticket,
    CloudKitShareRequest pending, std::shared_ptr<CloudKitVaultAPI> client,
    VaultOperation operation)
{
    const VaultRemoteAccess access = co_await remoteAccess(client, operation);
    if (!access.uid) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    const ManagedDevice device = m_deviceForAccount(*access.uid);
    // Until the save below, nothing in the vault has changed: a failure here leaves it on this
    // device with its request still pending.
    CloudKitSharedRevision shared
        = co_await client->acceptSharedVault(ticket, pending, device, access, *m_clock);
    operation.check();

    // The owner's document replaces the empty one: a participant adopts, never merges, at first.
    LocalVault joined = m_local;
    // Document, revision, accounts and binding are saved in a single persist, so the file never
    // pairs a revision with another document. The revision is also a floor for later syncs: after
    // joining at 7, a fetched 6 is refused as olderBackup.
    joined.document = std::move(shared.document);
    joined.lastRevision = shared.revision;
    joined.cloudUID = access.uid;
    joined.providerAccountID = access.providerAccountID;
    joined.storedDestination = VaultDestination::cloudKit;
    joined.pendingCloudKitShare.reset();
    joined.sharedCloudKit = std::move(shared.binding);
    persist(joined);
    setLastSync(currentTime());
}

// The common gate of the three owner operations: it requires the recovery seed and matching
// accounts, then returns a client made with that seed, the vault's token and the access to use
// with them.
QCoro::Task<AuthenticatorVault::CloudKitShareOwner> AuthenticatorVault::cloudKitShareOwner(
    VaultOperation operation)
{
    if (!canApproveCloudKitDevice() || !m_local.recoverySeed) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    // Copied before the wait, so the client and the token below come from the same seed even if
    // the vault changes meanwhile.
    const Bytes seed = *m_local.recoverySeed;
    const std::shared_ptr<CloudKitVaultAPI> client = cloudKitClient();
    if (!client) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    VaultRemoteAccess access = co_await remoteAccess(client, operation);
    if (access.uid != m_local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (access.providerAccountID != m_local.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    const VaultCrypto crypto(seed, VaultDestination::cloudKit);
    // The cast is unchecked: withOwnerSeed has to return a CloudKitVaultAPI.
    co_return CloudKitShareOwner { std::static_pointer_cast<CloudKitVaultAPI>(
                                       client->withOwnerSeed(seed)),
        crypto.token(), std::move(access) };
}

QCoro::Task<std::vector<CloudKitShareMember>> AuthenticatorVault::cloudKitShareMembers()
{
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const CloudKitShareOwner owner = co_await cloudKitShareOwner(operation);
    std::vector<CloudKitShareMember> members
        = co_await owner.client->approvedMembers(owner.token, owner.access);
    // If the account changed while the list was loading, this throws and the list is not returned.
    operation.check();
    co_return members;
}

QCoro::Task<CloudKitShareTicket> AuthenticatorVault::approveCloudKitShare(
    CloudKitShareRequest request, ManagedVaultRole role)
{
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const CloudKitShareOwner owner = co_await cloudKitShareOwner(operation);
    CloudKitShareTicket ticket = co_await owner.client->approveSharedDevice(
        std::move(request), role, owner.token, owner.access, *m_clock);
    // A throw here withholds the ticket but does not undo what the client has already done.
    operation.check();
    co_return ticket;
}

QCoro::Task<void> AuthenticatorVault::revokeCloudKitShare(CloudKitShareMember member)
{
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const CloudKitShareOwner owner = co_await cloudKitShareOwner(operation);
    co_await owner.client->revokeSharedMember(std::move(member), owner.token, owner.access);
    operation.check();
    // Reached only when the revocation succeeded and the account is unchanged; the local vault is
    // not edited here.
    scheduleSync();
}

} // namespace tallykeep
