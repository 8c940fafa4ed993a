// AuthenticatorVault: the debounced sync task, sync with its plain branch, the account context
// of remote calls, the reconcile loop and the end step of every operation that held the vault.
#include <limits>

#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "managed/ManagedVaultRemote.h"
#include "runtime/OperationCancelled.h"
#include "runtime/Sleep.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// A fetch that ends each attempt in a conflict or a concurrent change gives up after this many.
constexpr int maximumAttempts = 4;
// The largest revision a snapshot may be sealed for.
constexpr auto maximumRevision
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

AuthenticatorVault::OperationScope AuthenticatorVault::beginScope(CancellationToken cancellation)
{
    return OperationScope { QPointer<AuthenticatorVault>(this), m_identity->generation(),
        std::move(cancellation) };
}

void AuthenticatorVault::checkGeneration(const OperationScope& scope)
{
    if (!scope.vault || scope.vault->m_identity->generation() != scope.generation
        || scope.cancellation.isCancelled()) {
        throw OperationCancelled();
    }
}

void AuthenticatorVault::scheduleSync()
{
    if (!m_isReady || m_isSyncing) {
        return;
    }
    ScheduledWork work = ScheduledWork::sync;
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
    m_syncTask = TaskHandle::start(
        &AuthenticatorVault::runScheduled, QPointer<AuthenticatorVault>(this), work);
}

void AuthenticatorVault::cancelPendingSync()
{
    m_syncAfterReconnect = false;
    if (m_syncTask) {
        m_syncTask->cancel();
    }
    setSyncError(std::nullopt);
}

QCoro::Task<void> AuthenticatorVault::runScheduled(
    CancellationToken cancellation, QPointer<AuthenticatorVault> vault, ScheduledWork work)
{
    try {
        co_await sleepFor(syncDelay, cancellation);
    } catch (const OperationCancelled&) {
        co_return;
    }
    if (!vault || cancellation.isCancelled()) {
        co_return;
    }
    if (work == ScheduledWork::sync) {
        co_await vault->sync(cancellation);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await vault->checkInvitation(cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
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
    if (destination == VaultDestination::onDevice || !isConfigured(destination) || m_isSyncing) {
        co_return;
    }
    setIsSyncing(true);
    setSyncError(std::nullopt);
    const OperationScope scope = beginScope(std::move(cancellation));

    std::exception_ptr failure;
    try {
        const LocalVault current = m_local;
        if (current.managedCloud) {
            if (!m_managedRemote) {
                throw VaultError(VaultError::Case::syncUnavailable);
            }
            VaultIdentityCredential credential = co_await managedCredential(scope);
            co_await syncManaged(m_managedRemote, std::move(credential), scope);
        } else if (current.sharedCloudKit) {
            co_await syncSharedCloudKit(*current.sharedCloudKit, scope);
        } else {
            co_await syncPlain(destination, current.recoverySeed, scope);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.vault) {
        co_return;
    }
    if (!failure) {
        setLastSync(QDateTime::currentDateTimeUtc());
    } else if (auto message = failureMessage(failure)) {
        setSyncError(std::move(message));
    }
    finishSync();
}

QCoro::Task<void> AuthenticatorVault::syncPlain(
    VaultDestination destination, std::optional<Bytes> seed, OperationScope scope)
{
    const auto entry = m_remotes.find(destination);
    if (entry == m_remotes.end() || !seed) {
        co_return;
    }
    const std::shared_ptr<VaultRemote> remote = entry->second;
    const VaultRemoteAccess access = co_await remoteAccess(remote, scope);

    if (m_local.cloudUID && access.uid != m_local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (m_local.providerAccountID != access.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    const std::shared_ptr<VaultRemote> exchange = ownerRemote(remote, *seed);
    const VaultCrypto crypto(*seed, destination);
    co_await reconcile(exchange, crypto, access, scope);
}

std::shared_ptr<VaultRemote> AuthenticatorVault::ownerRemote(
    const std::shared_ptr<VaultRemote>& remote, ByteView seed)
{
    std::shared_ptr<VaultRemote> copy = remote->withOwnerSeed(seed);
    return copy ? copy : remote;
}

QCoro::Task<VaultRemoteAccess> AuthenticatorVault::remoteAccess(
    std::shared_ptr<VaultRemote> remote, OperationScope scope)
{
    VaultRemoteAccess access;
    if (remote->requiresAccount()) {
        const CloudAccountSession session = co_await m_identity->authorizedSession();
        access.uid = session.uid;
        access.idToken = session.idToken;
    }
    checkGeneration(scope);
    access.providerAccountID = co_await remote->providerAccountID();
    checkGeneration(scope);
    co_return access;
}

QCoro::Task<void> AuthenticatorVault::reconcile(std::shared_ptr<VaultRemote> remote,
    VaultCrypto crypto, VaultRemoteAccess access, OperationScope scope)
{
    for (int attempt = 0;;) {
        checkGeneration(scope);
        const std::optional<VaultSnapshot> snapshot
            = co_await remote->fetch(crypto.token(), access);
        checkGeneration(scope);

        const std::uint64_t remoteRevision = snapshot ? snapshot->revision : 0;
        if (remoteRevision < m_local.lastRevision) {
            throw VaultError(VaultError::Case::olderBackup);
        }
        VaultDocument merged = m_local.document;
        bool upload = true;
        if (snapshot) {
            const VaultDocument remoteDocument
                = crypto.open(snapshot->ciphertext, snapshot->revision);
            merged = m_local.document.merging(remoteDocument);
            upload = !(merged == remoteDocument);
        }

        std::optional<std::uint64_t> agreedRevision;
        if (!upload) {
            agreedRevision = remoteRevision;
        } else {
            if (remoteRevision >= maximumRevision) {
                throw VaultError(VaultError::Case::invalidVault);
            }
            Bytes sealed = crypto.seal(merged, remoteRevision + 1);
            try {
                agreedRevision = co_await remote->save(
                    std::move(sealed), remoteRevision, crypto.token(), access);
            } catch (const VaultError& error) {
                if (error.errorCase() != VaultError::Case::syncConflict) {
                    throw;
                }
            }
        }

        if (agreedRevision) {
            // The user may have changed the vault while the save was in flight: keep both.
            checkGeneration(scope);
            LocalVault agreed = m_local;
            agreed.document = m_local.document.merging(merged);
            agreed.lastRevision = *agreedRevision;
            agreed.cloudUID = access.uid;
            persist(agreed);
            if (agreed.document == merged) {
                co_return;
            }
        }
        if (++attempt == maximumAttempts) {
            throw VaultError(VaultError::Case::syncConflict);
        }
    }
}

void AuthenticatorVault::finishSync()
{
    setIsSyncing(false);
    const bool due = m_syncAfterReconnect;
    m_syncAfterReconnect = false;
    if (due) {
        scheduleSync();
    }
}

} // namespace tallykeep
