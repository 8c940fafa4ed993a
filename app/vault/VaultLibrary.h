// VaultLibrary: the root model of the program. It owns the catalog of the user's vaults, one
// AuthenticatorVault per vault (created on first use and kept for the life of the process), the
// backup clients it hands to every vault model, the app's cloud account and the network watch.
// It creates, copies, selects, restores and connects vaults; where a vault is attached to a
// backup, a managed vault or a share, it is the one place that sees every vault and so keeps
// each of them attached to at most one vault of this computer.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitClients.h"
#include "cloudkit/RequestWindow.h"
#include "common/Bytes.h"
#include "common/Uuid.h"
#include "managed/ManagedInvitation.h"
#include "remote/VaultRemote.h"
#include "storage/VaultCatalog.h"
#include "storage/VaultCatalogStore.h"
#include "vault/AuthenticatorVault.h"
#include "vault/LocalVault.h"
#include "vault/VaultDestination.h"

namespace tallykeep {

class AccountSession;
class Clock;
struct CloudKitShareTicket;
class ManagedVaultRemote;
class NetworkMonitor;

class VaultLibrary final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<tallykeep::VaultCatalog> catalog READ catalog NOTIFY catalogChanged)
    Q_PROPERTY(tallykeep::AuthenticatorVault* selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(std::optional<QString> loadError READ loadError NOTIFY loadErrorChanged)

public:
    using NetworkMonitorFactory = std::function<std::unique_ptr<NetworkMonitor>()>;

    // snapshotClient is the hosted snapshot client ("googleCloud") and cloudKit the iCloud
    // clients ("cloudKit"), null when not configured; managedRemote is the managed-vault client,
    // which the application builds only for an https snapshot endpoint. account and
    // clock must outlive the library; every vault model keeps time by the clock.
    // networkMonitor makes the monitor of watchNetwork(); without one the library never
    // watches. The catalog is loaded before the constructor returns.
    VaultLibrary(VaultCatalogStore store, std::shared_ptr<VaultRemote> snapshotClient,
        CloudKitClients cloudKit, std::shared_ptr<ManagedVaultRemote> managedRemote,
        AccountSession& account, NetworkMonitorFactory networkMonitor, const Clock& clock,
        QObject* parent = nullptr);
    ~VaultLibrary() override;

    // Absent until the first successful load, never absent again.
    const std::optional<VaultCatalog>& catalog() const noexcept { return m_catalog; }
    // The model of the selected vault; never creates one.
    AuthenticatorVault* selected() const;
    // The message of the last failure to read the catalog.
    const std::optional<QString>& loadError() const noexcept { return m_loadError; }

    const VaultRemotes& remotes() const noexcept { return m_remotes; }
    bool hasManagedRemote() const noexcept { return m_managedRemote != nullptr; }
    bool supportsManagedInvitations() const;

    // Reads the catalog until it has one; from then on reloads every vault model from its file.
    // Never throws: a catalog failure goes to loadError.
    void reload();
    // Throws VaultError.invalidVault for a summary that is not one of the catalog's, and the
    // errors of writing the catalog, with nothing changed; but VaultFileError.notSynced only
    // after selecting, since the catalog in place selects the vault.
    void select(const VaultSummary& summary);

    // After a sign-in: every vault asks for a sync.
    void accountDidSignIn();
    // Signs the account out; only when that succeeds is every vault's pending sync cancelled and
    // its reconnect flag and sync error cleared. Throws the sign-out's error.
    void accountDidSignOut();

    // A new empty vault on this device, appended to the catalog and selected. Throws
    // VaultError.invalidVaultName for a blank name, VaultError.invalidVault before the catalog
    // is loaded, and the errors of writing; a failed creation leaves no file and no key. A write
    // that is in place but unconfirmed by the disk does not fail the creation: the vault is
    // created and selected, and then VaultFileError.notSynced is thrown.
    void create(const std::string& name);
    // A new vault holding only the live codes of the selected one, appended and selected.
    // Throws VaultError.invalidVault without a selected vault and
    // VaultError.vaultCopyUnavailable when it may not be copied; otherwise as create.
    void copySelectedVault(const std::string& name);

    // Restores a backup into target, a model of this library, from a recovery key: a managed
    // vault's key ("QV2-...") for "googleCloud", else a plain recovery key. Only one restore
    // per seed and one connection per remote vault runs at a time, and a seed or remote vault
    // another vault already holds is refused: VaultError.backupAlreadyConnected.
    QCoro::Task<void> restore(
        std::string text, VaultDestination destination, AuthenticatorVault* target);
    // Restores target from an iCloud device-approval code, under the same guards.
    QCoro::Task<void> restoreCloudKitApproval(std::string code, AuthenticatorVault* target);
    // Joins target to a managed vault by invitation, under the connection guards.
    QCoro::Task<void> acceptInvitation(ManagedInvitation invitation, AuthenticatorVault* target);

    // iCloud share tickets. The model of the vault whose stored share request the ticket
    // answers, found in the vault files alone (no network, no account), once the ticket's check
    // passes at now; VaultError.cloudKitInvitationNeedsRequest when no vault made that request.
    AuthenticatorVault* cloudKitShareRecipient(
        const CloudKitShareTicket& ticket, RequestWindow::TimePoint now);
    // Accepts the share into target, under the connection guards keyed by the shared vault.
    QCoro::Task<void> acceptCloudKitShare(CloudKitShareTicket ticket, AuthenticatorVault* target);

    // Starts the network watch once; later calls do nothing.
    void watchNetwork();

signals:
    void catalogChanged();
    void selectedChanged();
    void loadErrorChanged();
    void modelsChanged();

private:
    class PendingMark;

    AuthenticatorVault* model(const VaultSummary& summary);
    void storeModel(const Uuid& id, AuthenticatorVault* model);
    void setCatalog(VaultCatalog catalog);
    void setLoadError(std::optional<QString> message);
    void writeCatalog(const VaultCatalog& catalog) const;

    void create(const std::string& name, const LocalVault& contents);

    // Throws VaultError.invalidVault unless the catalog is loaded and target is this library's
    // own model for its id.
    void requireOwnModel(const AuthenticatorVault* target) const;
    // Another vault's record as its file holds it; none for a vault whose file was never
    // written. Every other failure is thrown.
    std::optional<LocalVault> storedVault(const Uuid& id) const;
    PendingMark markRecovery(const Bytes& seed, const AuthenticatorVault* target);
    PendingMark markConnection(const std::string& remoteID, const AuthenticatorVault* target);

    void networkChanged(bool available);

    VaultCatalogStore m_store;
    VaultRemotes m_remotes;
    CloudKitShareClients m_cloudKitShares;
    std::shared_ptr<ManagedVaultRemote> m_managedRemote;
    AccountSession* m_account;
    NetworkMonitorFactory m_networkMonitorFactory;
    const Clock* m_clock;

    std::optional<VaultCatalog> m_catalog;
    // Owned as children of the library; never removed or replaced.
    std::map<Uuid, AuthenticatorVault*> m_models;
    std::set<Bytes> m_pendingRecoveries;
    std::set<std::string> m_pendingManagedRecoveries;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    std::optional<bool> m_networkWasAvailable;
    std::optional<QString> m_loadError;
};

} // namespace tallykeep
