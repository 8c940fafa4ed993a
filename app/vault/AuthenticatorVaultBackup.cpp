// AuthenticatorVault: binding a vault kept on this device to a backup, either by enabling a new
// backup or by restoring an existing one from its recovery seed. The new binding is saved before
// the first exchange and not rolled back when that exchange fails: the next sync retries it.
#include "account/VaultIdentitySource.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

constexpr std::size_t secretSize = 32;

} // namespace

QCoro::Task<void> AuthenticatorVault::enableBackup(VaultDestination destination)
{
    if (!isConfigured(destination)) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    if (m_local.destination() != VaultDestination::onDevice || m_local.pendingInvite
        || m_isSyncing) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    setIsSyncing(true);
    setSyncError(std::nullopt);
    const OperationScope scope = beginScope();

    std::exception_ptr failure;
    try {
        if (destination == VaultDestination::googleCloud && m_managedRemote) {
            co_await enableManagedBackup(scope);
        } else {
            co_await enablePlainBackup(destination, m_remotes.at(destination), scope);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.vault) {
        if (!failure) {
            setLastSync(QDateTime::currentDateTimeUtc());
        } else if (auto message = failureMessage(failure)) {
            setSyncError(std::move(message));
        }
        finishSync();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> AuthenticatorVault::enableManagedBackup(OperationScope scope)
{
    const VaultIdentityCredential credential = co_await managedCredential(scope);
    const std::string vaultID
        = ManagedKeyEncoding::encode(VaultCipher::randomBytes(ManagedKeyEncoding::byteCount));
    Bytes seed = VaultCipher::randomBytes(secretSize);
    Bytes key = VaultCipher::randomBytes(secretSize);

    LocalVault bound = m_local;
    bound.storedDestination = VaultDestination::googleCloud;
    bound.recoverySeed = std::move(seed);
    bound.managedCloud
        = ManagedCloudBinding { vaultID, std::move(key), 1, ManagedVaultRole::owner, {} };
    bound.cloudUID = credential.accountID;
    bound.pendingCloudKitApproval.reset();
    bound.pendingCloudKitShare.reset();
    persist(bound);

    co_await syncManaged(m_managedRemote, credential, scope);
}

QCoro::Task<void> AuthenticatorVault::enablePlainBackup(
    VaultDestination destination, std::shared_ptr<VaultRemote> remote, OperationScope scope)
{
    const VaultRemoteAccess access = co_await remoteAccess(remote, scope);
    const Bytes seed = VaultCipher::randomBytes(secretSize);

    LocalVault bound = m_local;
    bound.storedDestination = destination;
    bound.recoverySeed = seed;
    bound.cloudUID = access.uid;
    bound.providerAccountID = access.providerAccountID;
    bound.pendingCloudKitApproval.reset();
    bound.pendingCloudKitShare.reset();
    persist(bound);

    const std::shared_ptr<VaultRemote> exchange = ownerRemote(remote, seed);
    co_await reconcile(exchange, VaultCrypto(seed, destination), access, scope);
}

QCoro::Task<void> AuthenticatorVault::restore(Bytes seed, VaultDestination destination)
{
    const auto entry = m_remotes.find(destination);
    if (entry == m_remotes.end()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    if (m_local.destination() != VaultDestination::onDevice || m_local.pendingInvite
        || m_isSyncing) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    VaultCrypto crypto(seed, destination);
    setIsSyncing(true);
    setSyncError(std::nullopt);
    const OperationScope scope = beginScope();

    std::exception_ptr failure;
    try {
        const std::shared_ptr<VaultRemote> remote = entry->second;
        co_await restoreFrom(remote, std::move(crypto), std::move(seed), destination, scope);
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.vault) {
        setIsSyncing(false);
        m_syncAfterReconnect = false;
        scheduleSync();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> AuthenticatorVault::restoreFrom(std::shared_ptr<VaultRemote> remote,
    VaultCrypto crypto, Bytes seed, VaultDestination destination, OperationScope scope)
{
    // No account is compared: the target holds no backup yet and takes the accounts it finds.
    const VaultRemoteAccess access = co_await remoteAccess(remote, scope);
    const std::shared_ptr<VaultRemote> exchange = ownerRemote(remote, seed);
    const std::optional<VaultSnapshot> snapshot = co_await exchange->fetch(crypto.token(), access);
    checkGeneration(scope);
    if (!snapshot) {
        throw VaultError(VaultError::Case::backupNotFound);
    }
    const VaultDocument backup = crypto.open(snapshot->ciphertext, snapshot->revision);

    // Codes added while the fetch was in flight stay: the backup merges into the current vault.
    LocalVault restored = m_local;
    restored.document = m_local.document.merging(backup);
    restored.recoverySeed = std::move(seed);
    restored.lastRevision = snapshot->revision;
    restored.cloudUID = access.uid;
    restored.providerAccountID = access.providerAccountID;
    restored.storedDestination = destination;
    restored.pendingCloudKitApproval.reset();
    restored.pendingCloudKitShare.reset();
    persist(restored);
    setLastSync(QDateTime::currentDateTimeUtc());
}

} // namespace tallykeep
