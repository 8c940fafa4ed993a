// AuthenticatorVault: adding another computer of the same person to an iCloud vault. The new
// computer stores a device request; a computer that holds the vault's seed checks the pasted
// request and seals the seed to it as an approval code; the new computer opens that code into the
// seed, which the library then restores from iCloud like a typed recovery key. None of these
// holds the vault: each suspends only while it asks for the account context, and checks the
// vault again afterwards.
#include "cloudkit/CloudKitDeviceApproval.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

std::shared_ptr<CloudKitVaultAPI> AuthenticatorVault::cloudKitClient() const
{
    const auto entry = m_remotes.find(VaultDestination::cloudKit);
    return entry == m_remotes.end() ? nullptr
                                    : std::dynamic_pointer_cast<CloudKitVaultAPI>(entry->second);
}

QCoro::Task<VaultRemoteAccess> AuthenticatorVault::cloudKitApprovalAccess(VaultOperation operation)
{
    const auto entry = m_remotes.find(VaultDestination::cloudKit);
    if (entry == m_remotes.end()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    co_return co_await remoteAccess(entry->second, operation);
}

QCoro::Task<void> AuthenticatorVault::requestCloudKitDeviceApproval()
{
    const auto mayRequest = [this] {
        return m_local.destination() == VaultDestination::onDevice && !m_local.pendingInvite
            && !m_isSyncing;
    };
    if (!mayRequest()) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const VaultRemoteAccess access = co_await cloudKitApprovalAccess(operation);
    if (!mayRequest() || !access.uid) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const ManagedDevice device = m_deviceForAccount(*access.uid);
    LocalVault requesting = m_local;
    requesting.pendingCloudKitApproval
        = CloudKitDeviceRequest::make(access.uid, access.providerAccountID, device, m_clock->now());
    requesting.pendingCloudKitShare.reset();
    persist(requesting);
}

QCoro::Task<std::string> AuthenticatorVault::approveCloudKitDevice(CloudKitDeviceRequest request)
{
    if (!canApproveCloudKitDevice()) {
        throw VaultError(VaultError::Case::backupNotFound);
    }
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const VaultRemoteAccess access = co_await cloudKitApprovalAccess(operation);
    if (access.uid != m_local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (access.providerAccountID != m_local.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    if (!canApproveCloudKitDevice() || !m_local.recoverySeed) {
        throw VaultError(VaultError::Case::backupNotFound);
    }
    request.check(access.uid, access.providerAccountID, m_clock->now());
    co_return CloudKitDeviceApproval::seal(*m_local.recoverySeed, request);
}

QCoro::Task<Bytes> AuthenticatorVault::cloudKitSeed(std::string approvalCode)
{
    if (!m_local.pendingCloudKitApproval || m_local.destination() != VaultDestination::onDevice) {
        throw VaultError(VaultError::Case::invalidDeviceApproval);
    }
    const CloudKitDeviceRequest pending = *m_local.pendingCloudKitApproval;
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    const VaultRemoteAccess access = co_await cloudKitApprovalAccess(operation);
    // The code opens only for the request it was made for: one replaced meanwhile is refused.
    if (m_local.pendingCloudKitApproval != pending
        || m_local.destination() != VaultDestination::onDevice || !access.uid) {
        throw VaultError(VaultError::Case::invalidDeviceApproval);
    }
    pending.check(access.uid, access.providerAccountID, m_clock->now());
    const ManagedDevice device = m_deviceForAccount(*access.uid);
    co_return CloudKitDeviceApproval::open(approvalCode, pending, device);
}

} // namespace tallykeep
