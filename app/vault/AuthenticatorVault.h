// AuthenticatorVault: the main-thread model of one open vault: its decrypted contents, readiness
// and sync state, the permission questions the screens ask, editing and saving, the debounced
// background sync (a plain backup's fetch-merge-seal-save loop, a managed vault's, a shared iCloud
// vault's), enabling a backup and restoring one. Every change to the vault file goes through
// persist, which writes before it publishes. The operations of managed vaults and of iCloud that
// go beyond syncing are families of their own, each a class over the vault's VaultCore and
// reached through it: managedAccess() (the owner's invitations, approvals and revocation),
// managedJoining() (joining by invitation), cloudKitDevices() (adding another computer of the
// owner) and cloudKitSharing() (sharing with other people).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitClients.h"
#include "common/Bytes.h"
#include "common/Uuid.h"
#include "managed/ManagedDevice.h"
#include "otp/OTPAuthURI.h"
#include "otp/OTPAuthURIList.h"
#include "remote/VaultRemote.h"
#include "runtime/CancellationToken.h"
#include "runtime/TaskHandle.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultCatalog.h"
#include "vault/LocalVault.h"
#include "vault/VaultCore.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDestination.h"
#include "vault/VaultDocument.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class Clock;
class VaultIdentitySource;
class ManagedVaultRemote;
class ManagedVaultAccessRemote;
class VaultCloudKitDevices;
class VaultCloudKitSharing;
class VaultManagedAccess;
class VaultManagedJoining;
struct ManagedRecoveryKey;
struct CloudKitSharedBinding;
struct ManagedVaultRequest;
class CloudKitParticipantRemote;

// The accounts of an import that the vault does not hold yet, and how many were skipped; and
// the message of the refusal saving them would meet because the vault would grow too large.
struct ImportPreview {
    std::vector<OTPAuthURI> newTokens;
    int duplicates = 0;
    std::optional<std::string> refusal;
};

class AuthenticatorVault final : public QObject, private VaultCore {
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

    // remotes are the snapshot remotes by destination, cloudKitShares the two sides of iCloud
    // sharing (both null without iCloud). identity and clock must outlive the model and its
    // tasks; the clock dates the syncs and counts the pause before a scheduled one. Without
    // deviceForAccount the model uses ManagedDevice::loadOrCreate on the keychain of its own
    // store. The model loads its file before the constructor returns.
    AuthenticatorVault(VaultSummary summary, LocalVaultStore store, VaultRemotes remotes,
        CloudKitShareClients cloudKitShares, VaultIdentitySource& identity,
        std::shared_ptr<ManagedVaultRemote> managedRemote, const Clock& clock,
        DeviceProvider deviceForAccount = {}, QObject* parent = nullptr);
    ~AuthenticatorVault() override;

    const VaultSummary& summary() const noexcept { return m_summary; }

    // Observable state.
    const LocalVault& local() const noexcept override { return m_local; }
    const std::optional<QString>& loadError() const noexcept { return m_loadError; }
    bool isReady() const noexcept { return m_isReady; }
    bool isSyncing() const noexcept override { return m_isSyncing; }
    const std::optional<QDateTime>& lastSync() const noexcept { return m_lastSync; }
    const std::optional<QString>& syncError() const noexcept { return m_syncError; }

    // Permissions, each read from the current state.
    bool canEdit() const;
    bool canCopy() const;
    bool canAcceptInvitation() const;
    bool canApproveCloudKitDevice() const override;
    bool supportsInvitations() const;
    bool canManageAccess() const override;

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
    void scheduleSync() override;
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
    // Restores a vault on this device only from a managed recovery key: this computer becomes an
    // owner device holding the recovery seed, and the service's codes merge into the vault's.
    QCoro::Task<void> restore(ManagedRecoveryKey key);

    // The families of operations beyond syncing, each over this vault and living as long.
    VaultManagedAccess& managedAccess();
    VaultManagedJoining& managedJoining();
    VaultCloudKitDevices& cloudKitDevices();
    VaultCloudKitSharing& cloudKitSharing();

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
    void persist(const LocalVault& value) override;

    // The rest of VaultCore, for the families.
    void markSynced() override;
    void clearSyncError() override;
    VaultOperation beginOperation(
        VaultOperation::Kind kind, CancellationToken cancellation) override;
    QCoro::Task<VaultIdentityCredential> managedCredential(VaultOperation operation) override;
    QCoro::Task<VaultRemoteAccess> cloudKitApprovalAccess(VaultOperation operation) override;
    ManagedDevice device(const std::string& accountID) const override;
    ManagedSnapshot managedSnapshot(
        const ManagedVaultRevision& fetched, const ManagedDevice& device) const override;
    std::shared_ptr<ManagedVaultAccessRemote> accessRemote() const override;
    const CloudKitShareClients& cloudKitShares() const override { return m_cloudKitShares; }
    const Clock& clock() const override { return *m_clock; }

    static QCoro::Task<void> runScheduled(CancellationToken cancellation,
        QPointer<AuthenticatorVault> vault, const Clock* clock, ScheduledWork work);
    QCoro::Task<void> sync(CancellationToken cancellation);
    // The branch of a sync the vault's bindings choose.
    QCoro::Task<void> syncBranch(VaultOperation operation);
    QCoro::Task<void> syncPlain(
        VaultDestination destination, std::optional<Bytes> seed, VaultOperation operation);
    QCoro::Task<VaultRemoteAccess> remoteAccess(
        std::shared_ptr<VaultRemote> remote, VaultOperation operation);
    // Four attempts of reconcileAttempt at most, each from a fresh fetch.
    QCoro::Task<void> reconcile(std::shared_ptr<VaultRemote> remote, VaultCrypto crypto,
        VaultRemoteAccess access, VaultOperation operation);
    // One fetch, merge, seal and save, stored through persist; syncConflict when it lost a race
    // (its save, or a change made here meanwhile).
    QCoro::Task<void> reconcileAttempt(std::shared_ptr<VaultRemote> remote, VaultCrypto crypto,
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

    // The managed branch of a sync: the first upload, then four passes of reconcileManagedPass
    // at most.
    QCoro::Task<void> syncManaged(std::shared_ptr<ManagedVaultRemote> remote,
        VaultIdentityCredential credential, VaultOperation operation);
    QCoro::Task<void> reconcileManagedPass(std::shared_ptr<ManagedVaultRemote> remote,
        ManagedVaultRequest request, VaultOperation operation);
    QCoro::Task<void> restoreManaged(std::shared_ptr<ManagedVaultRemote> remote,
        ManagedRecoveryKey key, VaultOperation operation);

    // The sync of a vault joined through an iCloud share: four attempts of syncSharedAttempt at
    // most.
    QCoro::Task<void> syncSharedCloudKit(CloudKitSharedBinding binding, VaultOperation operation);
    QCoro::Task<void> syncSharedAttempt(std::shared_ptr<CloudKitParticipantRemote> client,
        CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access,
        VaultOperation operation);

    VaultSummary m_summary;
    VaultIdentitySource* m_identity;
    LocalVaultStore m_store;
    VaultRemotes m_remotes;
    CloudKitShareClients m_cloudKitShares;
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

    std::unique_ptr<VaultManagedAccess> m_managedAccess;
    std::unique_ptr<VaultManagedJoining> m_managedJoining;
    std::unique_ptr<VaultCloudKitDevices> m_cloudKitDevices;
    std::unique_ptr<VaultCloudKitSharing> m_cloudKitSharing;
};

} // namespace tallykeep
