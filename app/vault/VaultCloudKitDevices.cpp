// VaultCloudKitDevices: the device request, the approval code made where the seed is, and the
// seed opened from it.
#include "vault/VaultCloudKitDevices.h"

#include "cloudkit/CloudKitDeviceApproval.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "vault/VaultCore.h"

namespace tallykeep {

// Passes a vault's seed between two computers by way of a stored request and a code sealed to it.
// The new computer persists the request, the one with the seed seals against it, and the new one
// opens the code with its own device keys. Each step tests the vault, awaits the iCloud account
// context, and then tests again, because the vault is not held and can change during the wait.
// Opening returns the seed and leaves the vault unchanged.
VaultCloudKitDevices::VaultCloudKitDevices(VaultCore& core)
    : m_core(core)
{
}

QCoro::Task<void> VaultCloudKitDevices::requestCloudKitDeviceApproval()
{
    // Reads the live vault on each call, so the same rule serves before and after the wait.
    const auto mayRequest = [this] {
        const LocalVault& local = m_core.local();
        return local.destination() == VaultDestination::onDevice && !local.pendingInvite
            && !m_core.isSyncing();
    };
    if (!mayRequest()) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    if (!mayRequest() || !access.uid) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const ManagedDevice device = m_core.device(*access.uid);
    // Copied only after the wait: persist writes the whole value, so an earlier copy would undo
    // changes made in the meantime.
    LocalVault requesting = m_core.local();
    requesting.pendingCloudKitApproval = CloudKitDeviceRequest::make(
        access.uid, access.providerAccountID, device, m_core.clock().now());
    requesting.pendingCloudKitShare.reset();
    m_core.persist(requesting);
}

QCoro::Task<std::string> VaultCloudKitDevices::approveCloudKitDevice(CloudKitDeviceRequest request)
{
    if (!m_core.canApproveCloudKitDevice()) {
        throw VaultError(VaultError::Case::backupNotFound);
    }
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    const LocalVault& local = m_core.local();
    // Both accounts must be those the vault is tied to, so a seed is never sealed while another
    // account is signed in.
    if (access.uid != local.cloudUID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    if (access.providerAccountID != local.providerAccountID) {
        throw VaultError(VaultError::Case::wrongICloudAccount);
    }
    // Repeated because the right to approve, or the seed itself, may have gone during the wait;
    // the seed is dereferenced below.
    if (!m_core.canApproveCloudKitDevice() || !local.recoverySeed) {
        throw VaultError(VaultError::Case::backupNotFound);
    }
    request.check(access.uid, access.providerAccountID, m_core.clock().now());
    co_return CloudKitDeviceApproval::seal(*local.recoverySeed, request);
}

QCoro::Task<Bytes> VaultCloudKitDevices::cloudKitSeed(std::string approvalCode)
{
    if (!m_core.local().pendingCloudKitApproval
        || m_core.local().destination() != VaultDestination::onDevice) {
        throw VaultError(VaultError::Case::invalidDeviceApproval);
    }
    // A copy to compare with after the wait; a reference into the vault would follow a replacement
    // and hide it.
    const CloudKitDeviceRequest pending = *m_core.local().pendingCloudKitApproval;
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    const VaultRemoteAccess access = co_await m_core.cloudKitApprovalAccess(operation);
    // The code opens only for the request it was made for: one replaced meanwhile is refused.
    if (m_core.local().pendingCloudKitApproval != pending
        || m_core.local().destination() != VaultDestination::onDevice || !access.uid) {
        throw VaultError(VaultError::Case::invalidDeviceApproval);
    }
    // The request must also fit the accounts in use now and the current time, before the code is
    // opened.
    pending.check(access.uid, access.providerAccountID, m_core.clock().now());
    const ManagedDevice device = m_core.device(*access.uid);
    co_return CloudKitDeviceApproval::open(approvalCode, pending, device);
}

} // namespace tallykeep
