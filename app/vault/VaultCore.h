// VaultCore: what the operation families of one vault (VaultManagedAccess, VaultManagedJoining,
// VaultCloudKitDevices, VaultCloudKitSharing) see of their AuthenticatorVault: its state and
// permissions, the shared steps every change goes through (persist, asking for a sync, the
// bracket of an operation, the account context of a remote call) and the clients it was built
// with. AuthenticatorVault is its one implementation and owns the families, so a family never
// outlives the core it holds; after a suspension it uses the core only once its operation's
// check has passed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "account/VaultIdentityCredential.h"
#include "common/Bytes.h"
#include "managed/ManagedDevice.h"
#include "remote/VaultRemoteAccess.h"
#include "runtime/CancellationToken.h"
#include "vault/LocalVault.h"
#include "vault/VaultDocument.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class Clock;
class ManagedVaultAccessRemote;
struct CloudKitShareClients;
struct ManagedVaultRevision;

class VaultCore {
public:
    // What a fetched managed revision means for this device: the binding to hold (a rotated key
    // opened, the service's role), the service's document and the recovery seed to keep, if any.
    struct ManagedSnapshot {
        ManagedCloudBinding binding;
        VaultDocument document;
        std::optional<Bytes> recoverySeed;
    };

    // The vault's contents and its syncing mark, as published.
    virtual const LocalVault& local() const = 0;
    virtual bool isSyncing() const = 0;
    virtual bool canManageAccess() const = 0;
    virtual bool canApproveCloudKitDevice() const = 0;

    // Writes the whole value to the vault file, then publishes it (AuthenticatorVault's persist).
    virtual void persist(const LocalVault& value) = 0;
    virtual void scheduleSync() = 0;
    // lastSync becomes the clock's current time.
    virtual void markSynced() = 0;
    virtual void clearSyncError() = 0;
    // Begins an operation of that kind on the vault (VaultOperation's constructor).
    virtual VaultOperation beginOperation(VaultOperation::Kind kind, CancellationToken cancellation)
        = 0;
    // The signed-in account and a fresh ID token; the generation check follows.
    virtual QCoro::Task<VaultIdentityCredential> managedCredential(VaultOperation operation) = 0;
    // The account context of the iCloud snapshot remote; syncUnavailable without one.
    virtual QCoro::Task<VaultRemoteAccess> cloudKitApprovalAccess(VaultOperation operation) = 0;
    // This computer's key pair for the account; may throw.
    virtual ManagedDevice device(const std::string& accountID) const = 0;
    // Opens a fetched managed revision for this device against the vault's binding:
    // invalidVault without a binding or a needed envelope, olderBackup for a revision or epoch
    // behind the vault's.
    virtual ManagedSnapshot managedSnapshot(
        const ManagedVaultRevision& fetched, const ManagedDevice& device) const = 0;

    // The managed remote in its role as the membership interface; null when it has none.
    virtual std::shared_ptr<ManagedVaultAccessRemote> accessRemote() const = 0;
    // Both null without iCloud.
    virtual const CloudKitShareClients& cloudKitShares() const = 0;
    virtual const Clock& clock() const = 0;

protected:
    ~VaultCore() = default;
};

} // namespace tallykeep
