// AuthenticatorVault: the sync of a vault joined through an iCloud share. A reader adopts the
// owner's document; an editor merges it with its own and writes the result as the next revision.
// Every attempt stores what it agreed on, and a code added on this computer while an attempt was
// under way starts another one, so nothing typed here is lost; four attempts at most.
#include "cloudkit/CloudKitParticipantRemote.h"
#include "errors/VaultError.h"
#include "runtime/RetryOnLostRace.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultOperation.h"

namespace tallykeep {
namespace {

constexpr int sharedSyncAttempts = 4;

} // namespace

QCoro::Task<void> AuthenticatorVault::syncSharedCloudKit(
    CloudKitSharedBinding binding, VaultOperation operation)
{
    const std::shared_ptr<CloudKitParticipantRemote> client = m_cloudKitShares.participant;
    if (!client) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    const VaultRemoteAccess access = co_await cloudKitApprovalAccess(operation);
    if (!access.uid || !m_local.cloudUID || access.uid != m_local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (access.providerAccountID != m_local.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    const ManagedDevice device = m_deviceForAccount(*access.uid);
    // Every attempt reads with the binding this sync started from.
    auto syncing = retryOnLostRace(sharedSyncAttempts,
        [=, this] { return syncSharedAttempt(client, binding, device, access, operation); });
    co_await std::move(syncing);
}

QCoro::Task<void> AuthenticatorVault::syncSharedAttempt(
    std::shared_ptr<CloudKitParticipantRemote> client, CloudKitSharedBinding binding,
    ManagedDevice device, VaultRemoteAccess access, VaultOperation operation)
{
    // Whatever the read throws ends the sync: only the write can lose a race.
    auto fetching = unretried(client->fetchShared(binding, device, access));
    const CloudKitSharedRevision fetched = co_await std::move(fetching);
    operation.check();
    if (fetched.revision < m_local.lastRevision) {
        throw VaultError(VaultError::Case::olderBackup);
    }
    const bool reader = fetched.binding.role == ManagedVaultRole::reader;
    const VaultDocument merged
        = reader ? fetched.document : m_local.document.merging(fetched.document);

    std::uint64_t revision = fetched.revision;
    if (merged != fetched.document) {
        auto saving = client->saveShared(merged, fetched.revision, fetched.binding, device, access);
        revision = co_await std::move(saving);
    }
    operation.check();

    // Codes changed on this computer while the attempt was under way stay in the vault.
    LocalVault synced = m_local;
    synced.sharedCloudKit = fetched.binding;
    synced.lastRevision = revision;
    synced.document = reader ? merged : m_local.document.merging(merged);
    persist(synced);
    if (synced.document != merged) {
        throw VaultError(VaultError::Case::syncConflict);
    }
}

} // namespace tallykeep
