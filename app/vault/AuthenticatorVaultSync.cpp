// AuthenticatorVault: the debounced sync task, sync with its plain branch, the account context
// of remote calls, the reconcile loop and the end step of every operation that held the vault.
#include <limits>

#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "managed/ManagedVaultRemote.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "runtime/RetryOnLostRace.h"
#include "runtime/Sleep.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {
namespace {

// A sync whose every attempt ends in a lost save or a concurrent change gives up after this many.
constexpr int maximumAttempts = 4;
// The largest revision a snapshot may be sealed for.
constexpr auto maximumRevision
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

// Debounces by replacement: a call that passes the checks cancels the waiting task and starts the
// delay again, so a burst of changes leads to one run after the last of them. A call made during a
// sync starts nothing.
void AuthenticatorVault::scheduleSync()
{
    if (!m_isReady || m_isSyncing) {
        return;
    }
    ScheduledWork work = ScheduledWork::sync;
    // A pending invitation takes the place of the sync: if it cannot be checked for want of
    // support or a session, nothing is scheduled at all.
    if (m_local.pendingInvite) {
        if (!supportsInvitations() || !m_identity->hasSession()) {
            return;
        }
        work = ScheduledWork::checkInvitation;
    } else {
        const VaultDestination destination = m_local.destination();
        if (!isConfigured(destination) || requiresSignIn(destination)) {
            return;
        }
    }
    if (m_syncTask) {
        m_syncTask->cancel();
    }
    // The task gets a QPointer, which reads null once the vault is destroyed, so the delay can
    // outlast the vault.
    m_syncTask = TaskHandle::start(
        &AuthenticatorVault::runScheduled, QPointer<AuthenticatorVault>(this), m_clock, work);
}

void AuthenticatorVault::cancelPendingSync()
{
    // Cleared as well as the task, or a sync still running would schedule another from finishSync.
    m_syncAfterReconnect = false;
    if (m_syncTask) {
        m_syncTask->cancel();
    }
    setSyncError(std::nullopt);
}

// Waits out the delay without using the vault, which is why the clock is passed separately, then
// runs the chosen work. Being replaced or cancelled during the delay ends it quietly.
QCoro::Task<void> AuthenticatorVault::runScheduled(CancellationToken cancellation,
    QPointer<AuthenticatorVault> vault, const Clock* clock, ScheduledWork work)
{
    try {
        co_await sleepFor(*clock, syncDelay, cancellation);
    } catch (const OperationCancelled&) {
        co_return;
    }
    // The vault may have been destroyed during the delay, or the cancellation may have come just
    // as it ended, so both are tested before the vault is used.
    if (!vault || cancellation.isCancelled()) {
        co_return;
    }
    if (work == ScheduledWork::sync) {
        // Needs no error handling here: sync swallows its failures after the operation has shown
        // them.
        co_await vault->sync(cancellation);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await vault->m_managedJoining->checkInvitation(cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // The vault is tested again because it may have gone while the check was suspended. A failure
    // for which failureMessage gives no text leaves syncError as it was.
    if (failure && vault) {
        if (auto message = failureMessage(failure)) {
            vault->setSyncError(std::move(message));
        }
    }
}

QCoro::Task<void> AuthenticatorVault::sync()
{
    return sync(CancellationToken());
}

QCoro::Task<void> AuthenticatorVault::sync(CancellationToken cancellation)
{
    if (!m_isReady) {
        co_return;
    }
    const VaultDestination destination = m_local.destination();
    // Tested before the operation is created, so a vault kept on the device, or a second call
    // during a sync, returns without beginning or ending anything.
    if (destination == VaultDestination::onDevice || !isConfigured(destination) || m_isSyncing) {
        co_return;
    }
    const VaultOperation operation(*this, VaultOperation::Kind::exchange, std::move(cancellation));
    // syncBranch is a coroutine, so even an error thrown at its first step is stored in the task
    // and passes through complete, which ends the operation.
    QCoro::Task<void> body = syncBranch(operation);
    try {
        co_await VaultOperation::complete(operation, std::move(body));
    } catch (...) {
        // The operation has shown the failure in syncError; a sync throws nothing.
    }
}

QCoro::Task<void> AuthenticatorVault::syncBranch(VaultOperation operation)
{
    // A copy, because m_local can change while a branch is suspended; the branch and its arguments
    // then come from one state of the vault.
    const LocalVault current = m_local;
    if (current.managedCloud) {
        if (!m_managedRemote) {
            throw VaultError(VaultError::Case::syncUnavailable);
        }
        VaultIdentityCredential credential = co_await managedCredential(operation);
        co_await syncManaged(m_managedRemote, std::move(credential), operation);
    } else if (current.sharedCloudKit) {
        co_await syncSharedCloudKit(*current.sharedCloudKit, operation);
    } else {
        co_await syncPlain(current.destination(), current.recoverySeed, operation);
    }
}

// Settles who is asking before any snapshot is fetched or saved, then hands over to reconcile.
// Without a remote for the destination or without a seed it returns with no error.
QCoro::Task<void> AuthenticatorVault::syncPlain(
    VaultDestination destination, std::optional<Bytes> seed, VaultOperation operation)
{
    const auto entry = m_remotes.find(destination);
    if (entry == m_remotes.end() || !seed) {
        co_return;
    }
    const std::shared_ptr<VaultRemote> remote = entry->second;
    const VaultRemoteAccess access = co_await remoteAccess(remote, operation);

    // A vault with no cloudUID yet accepts the current account, and reconcileAttempt then records
    // it. The provider account below has no such allowance: it must match from the first sync on.
    if (m_local.cloudUID && access.uid != m_local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (m_local.providerAccountID != access.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    const std::shared_ptr<VaultRemote> exchange = ownerRemote(remote, *seed);
    const VaultCrypto crypto(*seed, destination);
    co_await reconcile(exchange, crypto, access, operation);
}

// Gives the remote a copy that carries the owner's seed, or the remote itself when withOwnerSeed
// returns null, so the caller need not tell the two apart.
std::shared_ptr<VaultRemote> AuthenticatorVault::ownerRemote(
    const std::shared_ptr<VaultRemote>& remote, ByteView seed)
{
    std::shared_ptr<VaultRemote> copy = remote->withOwnerSeed(seed);
    return copy ? copy : remote;
}

QCoro::Task<VaultRemoteAccess> AuthenticatorVault::remoteAccess(
    std::shared_ptr<VaultRemote> remote, VaultOperation operation)
{
    VaultRemoteAccess access;
    if (remote->requiresAccount()) {
        const CloudAccountSession session = co_await m_identity->authorizedSession();
        access.uid = session.uid;
        access.idToken = session.idToken;
    }
    // Checked after each wait, so that an account context gathered before a sign-out is not used
    // after it. Remotes that need no account skip the session and leave uid unset.
    operation.check();
    access.providerAccountID = co_await remote->providerAccountID();
    operation.check();
    co_return access;
}

QCoro::Task<VaultRemoteAccess> AuthenticatorVault::cloudKitApprovalAccess(VaultOperation operation)
{
    const auto entry = m_remotes.find(VaultDestination::cloudKit);
    if (entry == m_remotes.end()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    co_return co_await remoteAccess(entry->second, operation);
}

QCoro::Task<void> AuthenticatorVault::reconcile(std::shared_ptr<VaultRemote> remote,
    VaultCrypto crypto, VaultRemoteAccess access, VaultOperation operation)
{
    // The attempts get copies of the same remote, keys and access, but each reads m_local afresh,
    // so a retry starts from what the last attempt persisted.
    auto reconciling = retryOnLostRace(
        maximumAttempts, [=, this] { return reconcileAttempt(remote, crypto, access, operation); });
    co_await std::move(reconciling);
}

QCoro::Task<void> AuthenticatorVault::reconcileAttempt(std::shared_ptr<VaultRemote> remote,
    VaultCrypto crypto, VaultRemoteAccess access, VaultOperation operation)
{
    operation.check();
    // Whatever the fetch throws ends the sync: only the save can lose a race.
    auto fetching = unretried(remote->fetch(crypto.token(), access));
    const std::optional<VaultSnapshot> snapshot = co_await std::move(fetching);
    operation.check();

    // No snapshot counts as revision 0. A new vault at lastRevision 0 passes and uploads revision
    // 1, while a vault that has agreed on revision 5 is refused with olderBackup, as it would be
    // for a snapshot at revision 4.
    const std::uint64_t remoteRevision = snapshot ? snapshot->revision : 0;
    if (remoteRevision < m_local.lastRevision) {
        throw VaultError(VaultError::Case::olderBackup);
    }
    VaultDocument merged = m_local.document;
    bool upload = true;
    if (snapshot) {
        const VaultDocument remoteDocument = crypto.open(snapshot->ciphertext, snapshot->revision);
        merged = m_local.document.merging(remoteDocument);
        // When the merge adds nothing to the remote document there is no save, and the fetched
        // revision becomes the agreed one. Two devices with equal contents therefore don't keep
        // raising the revision.
        upload = !(merged == remoteDocument);
    }

    std::uint64_t agreedRevision = remoteRevision;
    if (upload) {
        // Must come before the addition below, which would otherwise seal for a revision above the
        // limit.
        if (remoteRevision >= maximumRevision) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        // The revision is part of sealing and opening, so it must be the one the save will
        // produce: over a fetched revision 7 the document is sealed for 8, and save is given 7 as
        // the revision it replaces.
        Bytes sealed = crypto.seal(merged, remoteRevision + 1);
        // Another device saving first makes this a lost race: the next attempt fetches again.
        auto saving = remote->save(std::move(sealed), remoteRevision, crypto.token(), access);
        agreedRevision = co_await std::move(saving);
    }

    // The user may have changed the vault while the save was in flight: keep both.
    operation.check();
    LocalVault agreed = m_local;
    agreed.document = m_local.document.merging(merged);
    agreed.lastRevision = agreedRevision;
    agreed.cloudUID = access.uid;
    persist(agreed);
    // An edit made during the save is now stored here but not remotely. If A was saved as revision
    // 8 while the user added B, the vault holds A and B at 8; the conflict brings another attempt,
    // which fetches 8 and uploads both as 9.
    if (agreed.document != merged) {
        throw VaultError(VaultError::Case::syncConflict);
    }
}

void AuthenticatorVault::finishSync()
{
    // Must come first, since scheduleSync returns at once while the syncing mark is set. The
    // reconnect flag is cleared before scheduling so that it asks for one sync only.
    setIsSyncing(false);
    const bool due = m_syncAfterReconnect;
    m_syncAfterReconnect = false;
    if (due) {
        scheduleSync();
    }
}

} // namespace tallykeep
