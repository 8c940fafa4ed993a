// AuthenticatorVault: the managed branch of a sync (the first upload, the fetch-merge-seal-write
// loop and the adoption of a rotated vault key) and recovery from a managed recovery key.
// Binding, seed and revision move only together with the document that matches them.
#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultCrypto.h"
#include "managed/ManagedVaultRemote.h"
#include "runtime/RetryOnLostRace.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// A pass whose write lost its race, or whose vault changed meanwhile, is followed by another, up
// to this many in all.
constexpr int maximumPasses = 4;

ManagedVaultCrypto cryptoOf(const ManagedCloudBinding& binding)
{
    return { binding.id, binding.key, binding.epoch };
}

} // namespace

QCoro::Task<VaultIdentityCredential> AuthenticatorVault::managedCredential(VaultOperation operation)
{
    auto authorizing = m_identity->authorizedSession();
    const CloudAccountSession session = co_await std::move(authorizing);
    operation.check();
    co_return VaultIdentityCredential { session.uid, session.idToken };
}

QCoro::Task<void> AuthenticatorVault::syncManaged(std::shared_ptr<ManagedVaultRemote> remote,
    VaultIdentityCredential credential, VaultOperation operation)
{
    const LocalVault current = m_local;
    if (!current.managedCloud) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    if (!current.cloudUID || *current.cloudUID != credential.accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    const ManagedCloudBinding& binding = *current.managedCloud;
    ManagedVaultRequest request { binding.id, m_deviceForAccount(credential.accountID),
        credential.idToken };
    if (current.lastRevision == 0) {
        if (!current.recoverySeed) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        const Bytes publicKey = request.device.publicKey();
        const ManagedRecoveryKey recovery { binding.id, *current.recoverySeed };
        ManagedVaultCreate body { publicKey,
            ManagedDevice::seal(binding.key, publicKey, ManagedDevice::deviceID(publicKey),
                binding.id, binding.epoch, ManagedDevice::KeyPurpose::googleCloudDevice),
            recovery.proof(), recovery.seal(binding.key, binding.epoch),
            cryptoOf(binding).seal(current.document, 1) };
        try {
            auto creating = remote->create(std::move(body), request);
            co_await std::move(creating);
        } catch (const VaultError& error) {
            // The service holds the vault already: a creation whose reply was lost. The
            // reconciliation below finds it there.
            if (error.errorCase() != VaultError::Case::syncConflict) {
                throw;
            }
        }
        operation.check();
    }
    auto reconciling = retryOnLostRace(
        maximumPasses, [=, this] { return reconcileManagedPass(remote, request, operation); });
    co_await std::move(reconciling);
}

QCoro::Task<void> AuthenticatorVault::reconcileManagedPass(
    std::shared_ptr<ManagedVaultRemote> remote, ManagedVaultRequest request,
    VaultOperation operation)
{
    operation.check();
    // Whatever the fetch throws ends the sync: only the write can lose a race.
    auto fetching = unretried(remote->fetch(request));
    const ManagedVaultRevision fetched = co_await std::move(fetching);
    fetched.validate();
    operation.check();

    const ManagedSnapshot snapshot = managedSnapshot(fetched, request.device);
    // A reader never writes: it takes the service's document as it is.
    const bool reader = snapshot.binding.role == ManagedVaultRole::reader;
    const VaultDocument merged
        = reader ? snapshot.document : snapshot.document.merging(m_local.document);
    std::uint64_t agreedRevision = fetched.revision;
    if (merged != snapshot.document) {
        if (fetched.revision >= ManagedVaultRevision::maximumRevision) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        Bytes sealed = cryptoOf(snapshot.binding).seal(merged, fetched.revision + 1);
        // The write names the revision and epoch it follows; the snapshot stays here. Another
        // writer first makes this a lost race: the next pass fetches again.
        ManagedVaultRevision after { fetched.epoch, fetched.revision, {}, fetched.role, {}, {} };
        std::exception_ptr conflict;
        try {
            auto writing = remote->write(std::move(sealed), std::move(after), request);
            co_await std::move(writing);
        } catch (const VaultError& error) {
            if (error.errorCase() != VaultError::Case::syncConflict) {
                throw;
            }
            conflict = std::current_exception();
        }
        // A lost race still stops here when the account changed meanwhile.
        operation.check();
        if (conflict) {
            std::rethrow_exception(conflict);
        }
        agreedRevision = fetched.revision + 1;
    }
    // Codes added while the pass was suspended stay, and the next pass uploads them.
    LocalVault agreed = m_local;
    agreed.managedCloud = snapshot.binding;
    agreed.recoverySeed = snapshot.recoverySeed;
    agreed.lastRevision = agreedRevision;
    agreed.document = reader ? merged : merged.merging(m_local.document);
    persist(agreed);
    if (agreed.document != merged) {
        throw VaultError(VaultError::Case::syncConflict);
    }
}

VaultCore::ManagedSnapshot AuthenticatorVault::managedSnapshot(
    const ManagedVaultRevision& fetched, const ManagedDevice& device) const
{
    if (!m_local.managedCloud) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    ManagedCloudBinding binding = *m_local.managedCloud;
    if (fetched.revision < m_local.lastRevision || fetched.epoch < binding.epoch) {
        throw VaultError(VaultError::Case::olderBackup);
    }
    std::optional<Bytes> seed;
    if (fetched.epoch > binding.epoch) {
        if (!fetched.deviceEnvelope) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        Bytes key = device.open(*fetched.deviceEnvelope, binding.id, fetched.epoch,
            ManagedDevice::KeyPurpose::googleCloudDevice);
        // Only the device that made this very rotation knows its seed; the seed of the epoch
        // before opens nothing of the new one.
        const auto& pending = binding.pendingRotation;
        if (pending && pending->epoch == fetched.epoch && pending->key == key) {
            seed = pending->recoverySeed;
        }
        binding.key = std::move(key);
        binding.epoch = fetched.epoch;
        binding.pendingRotation.reset();
    } else {
        seed = m_local.recoverySeed;
    }
    binding.role = fetched.role;
    if (binding.role != ManagedVaultRole::owner) {
        seed.reset();
        binding.pendingRotation.reset();
    }
    VaultDocument document = cryptoOf(binding).open(fetched.ciphertext, fetched.revision);
    return { std::move(binding), std::move(document), std::move(seed) };
}

QCoro::Task<void> AuthenticatorVault::restore(ManagedRecoveryKey key)
{
    if (!m_managedRemote) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    if (m_local.destination() != VaultDestination::onDevice || m_local.pendingInvite
        || m_isSyncing) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const std::shared_ptr<ManagedVaultRemote> remote = m_managedRemote;
    const VaultOperation operation(*this, VaultOperation::Kind::restore);
    QCoro::Task<void> body = restoreManaged(remote, std::move(key), operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> AuthenticatorVault::restoreManaged(
    std::shared_ptr<ManagedVaultRemote> remote, ManagedRecoveryKey key, VaultOperation operation)
{
    auto authorizing = managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    const ManagedVaultRequest request { key.vaultID, m_deviceForAccount(credential.accountID),
        credential.idToken };
    auto recovering = remote->recover(key.proof(), request);
    const ManagedVaultRevision revision = co_await std::move(recovering);
    revision.validate();
    operation.check();
    if (revision.role != ManagedVaultRole::owner || !revision.recoveryEnvelope) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    // The recovery envelope, never a device envelope: this computer may have none yet.
    Bytes vaultKey = key.open(*revision.recoveryEnvelope, revision.epoch);
    const VaultDocument backup = ManagedVaultCrypto { key.vaultID, vaultKey, revision.epoch }.open(
        revision.ciphertext, revision.revision);

    LocalVault restored = m_local;
    restored.document = backup.merging(m_local.document);
    restored.recoverySeed = key.seed;
    restored.lastRevision = revision.revision;
    restored.cloudUID = credential.accountID;
    restored.storedDestination = VaultDestination::googleCloud;
    restored.managedCloud = ManagedCloudBinding { key.vaultID, std::move(vaultKey), revision.epoch,
        ManagedVaultRole::owner, std::nullopt };
    restored.pendingCloudKitApproval.reset();
    restored.pendingCloudKitShare.reset();
    persist(restored);
    setLastSync(currentTime());
}

} // namespace tallykeep
