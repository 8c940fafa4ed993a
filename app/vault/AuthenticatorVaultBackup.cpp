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
    const bool managed = destination == VaultDestination::googleCloud && m_managedRemote;
    // Configured and not managed: the plain remote is there.
    const std::shared_ptr<VaultRemote> remote = managed ? nullptr : m_remotes.at(destination);
    const VaultOperation operation(*this, VaultOperation::Kind::exchange);
    // A named task: g++ 12 mishandles a conditional expression inside a co_await.
    QCoro::Task<void> body = managed ? enableManagedBackup(operation)
                                     : enablePlainBackup(destination, remote, operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> AuthenticatorVault::enableManagedBackup(VaultOperation operation)
{
    const VaultIdentityCredential credential = co_await managedCredential(operation);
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

    co_await syncManaged(m_managedRemote, credential, operation);
}

QCoro::Task<void> AuthenticatorVault::enablePlainBackup(
    VaultDestination destination, std::shared_ptr<VaultRemote> remote, VaultOperation operation)
{
    const VaultRemoteAccess access = co_await remoteAccess(remote, operation);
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
    co_await reconcile(exchange, VaultCrypto(seed, destination), access, operation);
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
    const std::shared_ptr<VaultRemote> remote = entry->second;
    const VaultOperation operation(*this, VaultOperation::Kind::restore);
    QCoro::Task<void> body
        = restoreFrom(remote, std::move(crypto), std::move(seed), destination, operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> AuthenticatorVault::restoreFrom(std::shared_ptr<VaultRemote> remote,
    VaultCrypto crypto, Bytes seed, VaultDestination destination, VaultOperation operation)
{
    // No account is compared: the target holds no backup yet and takes the accounts it finds.
    const VaultRemoteAccess access = co_await remoteAccess(remote, operation);
    const std::shared_ptr<VaultRemote> exchange = ownerRemote(remote, seed);
    const std::optional<VaultSnapshot> snapshot = co_await exchange->fetch(crypto.token(), access);
    operation.check();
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
    setLastSync(currentTime());
}

} // namespace tallykeep
