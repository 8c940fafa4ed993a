// VaultCloudKitDevices: adding another computer of the same person to an iCloud vault, reached
// through AuthenticatorVault::cloudKitDevices(). The new computer stores a device request; a
// computer that holds the vault's seed checks the pasted request and seals the seed to it as an
// approval code; the new computer opens that code into the seed, which
// VaultLibrary::restoreCloudKitApproval then restores like a typed recovery key. None of these
// holds the vault: each suspends only while it asks for the account context, and checks the
// vault again afterwards.
#pragma once

#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "common/Bytes.h"

namespace tallykeep {

class VaultCore;

class VaultCloudKitDevices {
public:
    explicit VaultCloudKitDevices(VaultCore& core);
    VaultCloudKitDevices(const VaultCloudKitDevices&) = delete;
    VaultCloudKitDevices& operator=(const VaultCloudKitDevices&) = delete;

    // On the new computer: stores a device request (syncConflict unless on this device only,
    // idle and without a managed invitation), dropping a pending share request.
    QCoro::Task<void> requestCloudKitDeviceApproval();
    // On a computer holding the seed: the approval code for a pasted request (backupNotFound,
    // wrongAccount, wrongICloudAccount, and the request's own checks).
    QCoro::Task<std::string> approveCloudKitDevice(CloudKitDeviceRequest request);
    // On the new computer: the seed the approval code carries for its pending request
    // (invalidDeviceApproval).
    QCoro::Task<Bytes> cloudKitSeed(std::string approvalCode);

private:
    VaultCore& m_core;
};

} // namespace tallykeep
