// AuthenticatorVault: the main-thread model of one open vault: its decrypted contents, readiness
// and sync state, the permission questions the screens ask, editing and saving, the debounced
// background sync with its fetch-merge-seal-save loop, enabling a backup and restoring one, and
// the operations of managed vaults: their sync, recovery, joining by invitation, and the owner's
// invitations, approvals and revocation with key rotation. Every change to the vault file goes
// through persist, which writes before it publishes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "account/VaultIdentityCredential.h"
#include "common/Bytes.h"
#include "common/Uuid.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultMembership.h"
#include "managed/ManagedVaultRequest.h"
#include "managed/ManagedVaultRevision.h"
#include "managed/ManagedVaultRole.h"
#include "managed/ManagedVaultRotation.h"
#include "otp/OTPAuthURI.h"
#include "otp/OTPAuthURIList.h"
#include "remote/VaultRemote.h"
#include "runtime/CancellationToken.h"
#include "runtime/TaskHandle.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultCatalog.h"
#include "vault/LocalVault.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDestination.h"
#include "vault/VaultDocument.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class Clock;
class VaultIdentitySource;
class ManagedVaultRemote;
class ManagedVaultAccessRemote;
struct ManagedRecoveryKey;
struct CloudKitSharedBinding;
struct CloudKitShareTicket;
struct CloudKitShareRequest;
struct CloudKitShareMember;
struct CloudKitDeviceRequest;
class CloudKitVaultAPI;

// The accounts of an import that the vault does not hold yet, and how many were skipped; and
// the message of the refusal saving them would meet because the vault would grow too large.
struct ImportPreview {
    std::vector<OTPAuthURI> newTokens;
    int duplicates = 0;
    std::optional<std::string> refusal;
};

class AuthenticatorVault final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tallykeep::LocalVault local READ local NOTIFY localChanged)
    Q_PROPERTY(std::optional<QString> loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSync READ lastSync NOTIFY lastSyncChanged)
    Q_PROPERTY(std::optional<QString> syncError READ syncError NOTIFY syncErrorChanged)

public:
    // This computer's key pair for an account id; may throw.
    using DeviceProvider = std::function<ManagedDevice(const std::string& accountID)>;

    // The pause between the last sync request and the sync it starts.
    static constexpr std::chrono::milliseconds syncDelay { 250 };

    // identity and clock must outlive the model and its tasks; the clock dates the syncs and
    // counts the pause before a scheduled one. Without deviceForAccount the model uses
    // ManagedDevice::loadOrCreate on the keychain of its own store. The model loads its file
    // before the constructor returns.
    AuthenticatorVault(VaultSummary summary, LocalVaultStore store, VaultRemotes remotes,
        VaultIdentitySource& identity, std::shared_ptr<ManagedVaultRemote> managedRemote,
        const Clock& clock, DeviceProvider deviceForAccount = {}, QObject* parent = nullptr);
    ~AuthenticatorVault() override;

    const VaultSummary& summary() const noexcept { return m_summary; }

    // Observable state.
    const LocalVault& local() const noexcept { return m_local; }
    const std::optional<QString>& loadError() const noexcept { return m_loadError; }
    bool isReady() const noexcept { return m_isReady; }
    bool isSyncing() const noexcept { return m_isSyncing; }
    const std::optional<QDateTime>& lastSync() const noexcept { return m_lastSync; }
    const std::optional<QString>& syncError() const noexcept { return m_syncError; }

    // Permissions, each read from the current state.
    bool canEdit() const;
    bool canCopy() const;
    bool canAcceptInvitation() const;
    bool canApproveCloudKitDevice() const;
    bool supportsInvitations() const;
    bool canManageAccess() const;

    // Destinations.
    bool isConfigured(VaultDestination destination) const;
    // In the order of allVaultDestinations; never onDevice.
    std::vector<VaultDestination> availableDestinations() const;
    bool requiresSignIn(VaultDestination destination) const;

    // The printable recovery key, or absent (no seed, or a managed key rotation in progress).
    std::optional<std::string> recoveryKey() const;
    // The live accounts, sorted by issuer (else account name) the way the file browser sorts
    // names: case-insensitive, digits by numeric value, current locale; ties keep document order.
    std::vector<VerificationCode> codes() const;

    // Loading and editing; all synchronous.
    // Reads the vault file; a failure is recorded in loadError and keeps local as it was.
    void reload();
    // Throws VaultError.readOnlyVault, and any error of saving.
    void add(const std::vector<OTPAuthURI>& tokens);
    void remove(const Uuid& id);
    ImportPreview previewImport(const OTPAuthURIList::ImportReport& report) const;

    // Sync scheduling. Asks for one sync 250 ms after the last request, when the vault is
    // loaded, idle and has a destination it can sync with now (or a managed-vault invitation to
    // check); otherwise drops the request.
    void scheduleSync();
    // The pending sync task: absent until the first accepted request; a finished task stays.
    const std::optional<TaskHandle>& syncTask() const noexcept { return m_syncTask; }
    // After a sign-out: cancels the pending task, drops a sync due after reconnecting and
    // clears syncError.
    void cancelPendingSync();
    // The network came back while the vault was syncing: one more sync when it ends.
    bool syncAfterReconnect() const noexcept { return m_syncAfterReconnect; }
    void setSyncAfterReconnect(bool value) { m_syncAfterReconnect = value; }

    // Remote operations; they resume on the main thread. sync never throws: its failures go to
    // syncError. The others throw VaultError (or OperationCancelled, which no screen shows).
    QCoro::Task<void> sync();
    QCoro::Task<void> enableBackup(VaultDestination destination);
    QCoro::Task<void> restore(Bytes seed, VaultDestination destination);

    // Managed vaults. Restores a vault on this device only from a managed recovery key: this
    // computer becomes an owner device holding the recovery seed, and the service's codes merge
    // into the vault's.
    QCoro::Task<void> restore(ManagedRecoveryKey key);
    // Joining by invitation: records the invitation in an empty vault on this device only and
    // checks it at once. A check claims the token once, then waits for the owner's approval and
    // adopts the vault with the role the service gives; the scheduled sync repeats it.
    QCoro::Task<void> acceptInvitation(ManagedInvitation invitation);
    QCoro::Task<void> checkInvitation();
    // The code the owner compares before approving: this computer's, for the invited account.
    QCoro::Task<std::string> invitationVerificationCode();
    // Gives the pending invitation up, unless a check runs; sends nothing.
    void discardInvitation();

    // The owner's access management; none of these holds the vault or stores anything.
    struct ManagedAccess {
        ManagedVaultMembership membership;
        // This computer's device id and the signed-in account.
        std::string deviceID;
        std::string accountID;

        bool operator==(const ManagedAccess&) const = default;
    };
    QCoro::Task<ManagedAccess> accessMembership();
    // An invitation for another account (editor, reader; account trimmed, at most 128
    // characters) or for another computer of the owner's own account (ownerDevice; account
    // ignored). VaultError.invalidRecipient otherwise.
    QCoro::Task<ManagedInvitation> createInvitation(
        std::string account, ManagedInvitationRole role);
    // Seals the vault key of the service's current epoch to the claiming device.
    QCoro::Task<void> approveInvitation(ManagedVaultMembership::Invite invite);
    QCoro::Task<void> cancelInvitation(ManagedVaultMembership::Invite invite);
    // Removes a device or every device of an account with a new vault key and recovery seed,
    // saved before they are sent: a rotation whose reply was lost is completed by the next sync,
    // and one tried again reuses them. Holds the vault and always asks for a sync at its end.
    QCoro::Task<void> revokeAccess(ManagedRevocationTarget target);

    // iCloud: adding another computer of the same person. On the new computer: store a device
    // request (syncConflict unless on this device only, idle and without a managed invitation),
    // then open the approval code for it into the vault's seed (invalidDeviceApproval). On a
    // computer holding the seed: the approval code for a pasted request (backupNotFound,
    // wrongAccount, wrongICloudAccount, and the request's own checks).
    QCoro::Task<void> requestCloudKitDeviceApproval();
    QCoro::Task<std::string> approveCloudKitDevice(CloudKitDeviceRequest request);
    QCoro::Task<Bytes> cloudKitSeed(std::string approvalCode);
    // iCloud sharing, the recipient's side: store a share request in an empty vault on this
    // device, drop it, and accept the ticket that answers it (the vault becomes a participant).
    QCoro::Task<void> requestCloudKitShare();
    void discardCloudKitShareRequest();
    QCoro::Task<void> acceptCloudKitShare(CloudKitShareTicket ticket);
    // iCloud sharing, the owner's side, on an iCloud vault this computer owns (else
    // deviceAccessDenied), under the accounts it is pinned to: the people approved, approving a
    // request with a role (the ticket that answers it), revoking a person.
    QCoro::Task<std::vector<CloudKitShareMember>> cloudKitShareMembers();
    QCoro::Task<CloudKitShareTicket> approveCloudKitShare(
        CloudKitShareRequest request, ManagedVaultRole role);
    QCoro::Task<void> revokeCloudKitShare(CloudKitShareMember member);

signals:
    void localChanged();
    void loadErrorChanged();
    void isReadyChanged();
    void isSyncingChanged();
    void lastSyncChanged();
    void syncErrorChanged();

private:
    // The bracket of every long operation sets the mark and the outcome and ends it.
    friend class VaultOperation;

    // What a scheduled run does when it wakes.
    enum class ScheduledWork { sync, checkInvitation };

    void setLocal(LocalVault value);
    void setLoadError(std::optional<QString> value);
    void setIsReady(bool value);
    void setIsSyncing(bool value);
    void setLastSync(std::optional<QDateTime> value);
    void setSyncError(std::optional<QString> value);
    // The clock's wall time, as lastSync holds it.
    QDateTime currentTime() const;

    // Writes the whole value to the vault file, then publishes it. Throws VaultError.invalidVault
    // when not loaded, and any error of encoding or writing (local then stays as it was), except
    // VaultFileError.notSynced: the file then holds the value, which is published before the
    // error is thrown.
    void persist(const LocalVault& value);

    static QCoro::Task<void> runScheduled(CancellationToken cancellation,
        QPointer<AuthenticatorVault> vault, const Clock* clock, ScheduledWork work);
    QCoro::Task<void> sync(CancellationToken cancellation);
    // The branch of a sync the vault's bindings choose.
    QCoro::Task<void> syncBranch(VaultOperation operation);
    QCoro::Task<void> syncPlain(
        VaultDestination destination, std::optional<Bytes> seed, VaultOperation operation);
    QCoro::Task<VaultRemoteAccess> remoteAccess(
        std::shared_ptr<VaultRemote> remote, VaultOperation operation);
    QCoro::Task<void> reconcile(std::shared_ptr<VaultRemote> remote, VaultCrypto crypto,
        VaultRemoteAccess access, VaultOperation operation);
    // Ends every operation that held the vault: clears isSyncing and asks for the sync that
    // became due when the network came back meanwhile.
    void finishSync();
    // The remote to exchange snapshots with for this seed.
    static std::shared_ptr<VaultRemote> ownerRemote(
        const std::shared_ptr<VaultRemote>& remote, ByteView seed);

    QCoro::Task<void> enablePlainBackup(VaultDestination destination,
        std::shared_ptr<VaultRemote> remote, VaultOperation operation);
    QCoro::Task<void> enableManagedBackup(VaultOperation operation);
    QCoro::Task<void> restoreFrom(std::shared_ptr<VaultRemote> remote, VaultCrypto crypto,
        Bytes seed, VaultDestination destination, VaultOperation operation);

    // What every owner request needs: the membership remote, the vault id, this computer's device
    // for the signed-in account with a fresh ID token, and that account (the vault's cloudUID).
    struct OwnerAccess {
        std::shared_ptr<ManagedVaultAccessRemote> remote;
        ManagedVaultRequest request;
        std::string accountID;
    };
    // What a fetched revision means for this device: the binding to hold (a rotated key opened,
    // the service's role), the service's document and the recovery seed to keep, if any.
    struct ManagedSnapshot {
        ManagedCloudBinding binding;
        VaultDocument document;
        std::optional<Bytes> recoverySeed;
    };

    // The signed-in account and a fresh ID token; the generation check follows.
    QCoro::Task<VaultIdentityCredential> managedCredential(VaultOperation operation);
    QCoro::Task<void> syncManaged(std::shared_ptr<ManagedVaultRemote> remote,
        VaultIdentityCredential credential, VaultOperation operation);
    QCoro::Task<void> reconcileManaged(std::shared_ptr<ManagedVaultRemote> remote,
        ManagedVaultRequest request, VaultOperation operation);
    ManagedSnapshot managedSnapshot(
        const ManagedVaultRevision& fetched, const ManagedDevice& device) const;
    QCoro::Task<void> restoreManaged(std::shared_ptr<ManagedVaultRemote> remote,
        ManagedRecoveryKey key, VaultOperation operation);
    QCoro::Task<void> checkInvitation(CancellationToken cancellation);
    QCoro::Task<void> claimAndAdopt(std::shared_ptr<ManagedVaultAccessRemote> remote,
        PendingManagedInvite pending, VaultOperation operation);
    // Throws VaultError.deviceAccessDenied unless this computer may manage access.
    QCoro::Task<OwnerAccess> ownerAccess(VaultOperation operation);
    QCoro::Task<void> rotateWithout(ManagedRevocationTarget target, VaultOperation operation);

    // iCloud steps shared by adding a computer, sharing and the participant's sync.
    struct CloudKitShareOwner {
        std::shared_ptr<CloudKitVaultAPI> client;
        std::string token;
        VaultRemoteAccess access;
    };
    // The configured iCloud client; null without one.
    std::shared_ptr<CloudKitVaultAPI> cloudKitClient() const;
    // The account context of the iCloud remote; syncUnavailable without one.
    QCoro::Task<VaultRemoteAccess> cloudKitApprovalAccess(VaultOperation operation);
    // The owner's client (with the seed), token and access, pinned accounts checked.
    QCoro::Task<CloudKitShareOwner> cloudKitShareOwner(VaultOperation operation);
    QCoro::Task<void> joinSharedVault(CloudKitShareTicket ticket, CloudKitShareRequest pending,
        std::shared_ptr<CloudKitVaultAPI> client, VaultOperation operation);
    // The sync of a vault joined through an iCloud share.
    QCoro::Task<void> syncSharedCloudKit(CloudKitSharedBinding binding, VaultOperation operation);

    VaultSummary m_summary;
    VaultIdentitySource* m_identity;
    LocalVaultStore m_store;
    VaultRemotes m_remotes;
    std::shared_ptr<ManagedVaultRemote> m_managedRemote;
    const Clock* m_clock;
    DeviceProvider m_deviceForAccount;

    LocalVault m_local;
    std::optional<QString> m_loadError;
    bool m_isReady = false;
    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastSync;
    std::optional<QString> m_syncError;

    std::optional<TaskHandle> m_syncTask;
    bool m_syncAfterReconnect = false;
};

} // namespace tallykeep
