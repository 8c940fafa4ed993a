// VaultLibrary: construction, loading the catalog, the cache of vault models, selection, what
// signing in and out does to every vault, and the network watch.
#include "vault/VaultLibrary.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "account/AccountSession.h"
#include "errors/VaultError.h"
#include "managed/ManagedVaultRemote.h"
#include "network/NetworkMonitor.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultFileError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

VaultRemotes remotesOf(
    std::shared_ptr<VaultRemote> snapshotClient, std::shared_ptr<VaultRemote> cloudKitClient)
{
    VaultRemotes remotes;
    if (snapshotClient) {
        remotes.emplace(VaultDestination::googleCloud, std::move(snapshotClient));
    }
    if (cloudKitClient) {
        remotes.emplace(VaultDestination::cloudKit, std::move(cloudKitClient));
    }
    return remotes;
}

} // namespace

VaultLibrary::VaultLibrary(VaultCatalogStore store, std::shared_ptr<VaultRemote> snapshotClient,
    CloudKitClients cloudKit, std::shared_ptr<ManagedVaultRemote> managedRemote,
    AccountSession& account, NetworkMonitorFactory networkMonitor, const Clock& clock,
    QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_remotes(remotesOf(std::move(snapshotClient), std::move(cloudKit.vault)))
    , m_cloudKitShares(std::move(cloudKit.shares))
    , m_managedRemote(std::move(managedRemote))
    , m_account(&account)
    , m_networkMonitorFactory(std::move(networkMonitor))
    , m_clock(&clock)
{
    reload();
}

// The monitor goes first, so that no report reaches a library whose models are being destroyed.
VaultLibrary::~VaultLibrary()
{
    m_networkMonitor.reset();
}

AuthenticatorVault* VaultLibrary::selected() const
{
    if (!m_catalog) {
        return nullptr;
    }
    const auto entry = m_models.find(m_catalog->selectedID);
    return entry == m_models.end() ? nullptr : entry->second;
}

bool VaultLibrary::supportsManagedInvitations() const
{
    return dynamic_cast<const ManagedVaultAccessRemote*>(m_managedRemote.get()) != nullptr;
}

void VaultLibrary::reload()
{
    // Every key of the catalog and the vaults comes from one read of the keychain.
    const LocalKeychain::ReadBatch keys(m_store.index().keychain());
    if (m_catalog) {
        // The catalog changes only through this library, so the file is not read again.
        for (const auto& [id, model] : m_models) {
            model->reload();
        }
        return;
    }
    VaultCatalog catalog;
    try {
        catalog = m_store.read();
    } catch (const std::exception& error) {
        // Every error of the store carries a fixed message that never quotes what it read.
        setLoadError(QString::fromStdString(error.what()));
        return;
    }
    for (const VaultSummary& summary : catalog.vaults) {
        storeModel(summary.id, model(summary));
    }
    setCatalog(std::move(catalog));
    setLoadError(std::nullopt);
}

void VaultLibrary::select(const VaultSummary& summary)
{
    if (!m_catalog) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    const auto& vaults = m_catalog->vaults;
    if (std::find(vaults.begin(), vaults.end(), summary) == vaults.end()) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    if (summary.id == m_catalog->selectedID) {
        return;
    }
    VaultCatalog next = *m_catalog;
    next.selectedID = summary.id;
    std::optional<VaultFileError> unconfirmed;
    try {
        writeCatalog(next);
    } catch (const VaultFileError& error) {
        // The catalog in place selects the vault already; the library follows it.
        if (error.errorCase() != VaultFileError::Case::notSynced) {
            throw;
        }
        unconfirmed = error;
    }
    if (const auto entry = m_models.find(summary.id); entry != m_models.end()) {
        entry->second->reload();
    } else {
        storeModel(summary.id, model(summary));
    }
    setCatalog(std::move(next));
    if (unconfirmed) {
        throw *unconfirmed;
    }
}

void VaultLibrary::accountDidSignIn()
{
    for (const auto& [id, model] : m_models) {
        model->scheduleSync();
    }
}

void VaultLibrary::accountDidSignOut()
{
    m_account->signOut();
    // Running operations are not stopped here: the new generation stops each at its next check.
    for (const auto& [id, model] : m_models) {
        model->cancelPendingSync();
    }
}

AuthenticatorVault* VaultLibrary::model(const VaultSummary& summary)
{
    if (const auto entry = m_models.find(summary.id); entry != m_models.end()) {
        return entry->second;
    }
    // A parented QObject: the library owns every model it makes for its whole life.
    return new AuthenticatorVault(summary, m_store.vault(summary.id), m_remotes, m_cloudKitShares,
        *m_account, m_managedRemote, *m_clock, {}, this);
}

void VaultLibrary::storeModel(const Uuid& id, AuthenticatorVault* model)
{
    AuthenticatorVault* const wasSelected = selected();
    m_models[id] = model;
    emit modelsChanged();
    if (selected() != wasSelected) {
        emit selectedChanged();
    }
}

void VaultLibrary::setCatalog(VaultCatalog catalog)
{
    AuthenticatorVault* const wasSelected = selected();
    if (m_catalog != catalog) {
        m_catalog = std::move(catalog);
        emit catalogChanged();
    }
    if (selected() != wasSelected) {
        emit selectedChanged();
    }
}

void VaultLibrary::setLoadError(std::optional<QString> message)
{
    if (m_loadError != message) {
        m_loadError = std::move(message);
        emit loadErrorChanged();
    }
}

void VaultLibrary::writeCatalog(const VaultCatalog& catalog) const
{
    m_store.index().write(viewOf(Json::write(catalog.toJson())));
}

void VaultLibrary::watchNetwork()
{
    if (m_networkMonitor || !m_networkMonitorFactory) {
        return;
    }
    m_networkMonitor = m_networkMonitorFactory();
    // The library is the connection's context: a report cannot outlive it.
    connect(m_networkMonitor.get(), &NetworkMonitor::availabilityReported, this,
        &VaultLibrary::networkChanged);
    m_networkMonitor->start();
}

void VaultLibrary::networkChanged(bool available)
{
    const std::optional<bool> previous = std::exchange(m_networkWasAvailable, available);
    // The first report after the start only says how things are; only a return after a report
    // of no network is news.
    const bool cameBack = available && previous.has_value() && !*previous;
    if (!cameBack) {
        return;
    }
    for (const auto& [id, model] : m_models) {
        if (model->isSyncing()) {
            model->setSyncAfterReconnect(true);
        } else {
            model->scheduleSync();
        }
    }
}

} // namespace tallykeep
