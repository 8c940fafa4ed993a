// AuthenticatorVault: construction, observable state, the read-only questions the screens ask and
// the parts of VaultCore the operation families use.
#include "vault/AuthenticatorVault.h"

#include <algorithm>
#include <numeric>

#include "account/VaultIdentitySource.h"
#include "common/StandardCollator.h"
#include "errors/VaultError.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultRemote.h"
#include "runtime/Clock.h"
#include "storage/LocalKeychain.h"
#include "vault/VaultCloudKitDevices.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultManagedAccess.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {
namespace {

// An absent binding holds no role, so a vault without a managed binding answers false for reader
// and owner alike. canEdit relies on the first, canManageAccess on the second.
bool hasRole(const std::optional<ManagedCloudBinding>& binding, ManagedVaultRole role)
{
    return binding && binding->role == role;
}

// Removal markers sit in the same list as the codes, so a list that is not empty may still hold
// nothing to copy: two markers and no code give false.
bool hasLiveEntry(const VaultDocument& document)
{
    return std::any_of(document.entries.begin(), document.entries.end(),
        [](const CodeEntry& entry) { return !entry.isRemovalMarker(); });
}

} // namespace

// The four families are declared last in the class, so they are built after, and destroyed before,
// the state they reach through VaultCore. Keep them last when adding members. VaultCore is a
// private base, so the conversion to it has to be made inside the class.
AuthenticatorVault::AuthenticatorVault(VaultSummary summary, LocalVaultStore store,
    VaultRemotes remotes, CloudKitShareClients cloudKitShares, VaultIdentitySource& identity,
    std::shared_ptr<ManagedVaultRemote> managedRemote, const Clock& clock,
    DeviceProvider deviceForAccount, QObject* parent)
    : QObject(parent)
    , m_summary(std::move(summary))
    , m_identity(&identity)
    , m_store(std::move(store))
    , m_remotes(std::move(remotes))
    , m_cloudKitShares(std::move(cloudKitShares))
    , m_managedRemote(std::move(managedRemote))
    , m_clock(&clock)
    , m_deviceForAccount(std::move(deviceForAccount))
    , m_managedAccess(std::make_unique<VaultManagedAccess>(static_cast<VaultCore&>(*this)))
    , m_managedJoining(std::make_unique<VaultManagedJoining>(static_cast<VaultCore&>(*this)))
    , m_cloudKitDevices(std::make_unique<VaultCloudKitDevices>(static_cast<VaultCore&>(*this)))
    , m_cloudKitSharing(std::make_unique<VaultCloudKitSharing>(static_cast<VaultCore&>(*this)))
{
    // A vault on this device has nothing to sync with, whatever the caller handed in.
    m_remotes.erase(VaultDestination::onDevice);
    // With null remotes gone, the presence of a key is enough for isConfigured, and requiresSignIn
    // can call the remote it finds without a null check.
    std::erase_if(m_remotes, [](const auto& entry) { return !entry.second; });
    if (!m_deviceForAccount) {
        // Taken through m_store, because the store parameter has already been moved from. The
        // lambda keeps the bare pointer, so the keychain must stay where it is for as long as the
        // provider is used.
        LocalKeychain* keychain = &m_store.file().keychain();
        m_deviceForAccount = [keychain](const std::string& accountID) {
            return ManagedDevice::loadOrCreate(*keychain, accountID);
        };
    }
    // Nothing can be connected to this object's signals yet, so a new screen has to read the
    // properties once instead of waiting for a change.
    reload();
}

// A pending task holds the model only weakly and ends by itself when it finds the model gone.
AuthenticatorVault::~AuthenticatorVault()
{
    // A scheduled run still asleep would otherwise wake into a vault that is gone, or never wake
    // at all once the event loop has ended, and leave its frame behind.
    if (m_syncTask) {
        m_syncTask->cancel();
    }
}

VaultManagedAccess& AuthenticatorVault::managedAccess()
{
    return *m_managedAccess;
}

VaultManagedJoining& AuthenticatorVault::managedJoining()
{
    return *m_managedJoining;
}

VaultCloudKitDevices& AuthenticatorVault::cloudKitDevices()
{
    return *m_cloudKitDevices;
}

VaultCloudKitSharing& AuthenticatorVault::cloudKitSharing()
{
    return *m_cloudKitSharing;
}

void AuthenticatorVault::setLocal(LocalVault value)
{
    // Compared before the move, which overwrites the old value. The signal comes last, so a slot
    // that reads local() sees the new contents.
    const bool changed = !(m_local == value);
    m_local = std::move(value);
    if (changed) {
        emit localChanged();
    }
}

void AuthenticatorVault::setLoadError(std::optional<QString> value)
{
    if (m_loadError != value) {
        m_loadError = std::move(value);
        emit loadErrorChanged();
    }
}

void AuthenticatorVault::setIsReady(bool value)
{
    if (m_isReady != value) {
        m_isReady = value;
        emit isReadyChanged();
    }
}

void AuthenticatorVault::setIsSyncing(bool value)
{
    if (m_isSyncing != value) {
        m_isSyncing = value;
        emit isSyncingChanged();
    }
}

void AuthenticatorVault::setLastSync(std::optional<QDateTime> value)
{
    if (m_lastSync != value) {
        m_lastSync = std::move(value);
        emit lastSyncChanged();
    }
}

// Two failures in a row with the same message emit once. Clearing the error in between makes the
// second one emit again.
void AuthenticatorVault::setSyncError(std::optional<QString> value)
{
    if (m_syncError != value) {
        m_syncError = std::move(value);
        emit syncErrorChanged();
    }
}

QDateTime AuthenticatorVault::currentTime() const
{
    const auto sinceEpoch = m_clock->now().time_since_epoch();
    // fromMSecsSinceEpoch counts from 1970 in UTC, so the clock has to count from there too. The
    // cast drops fractions: 1999.9 ms become 1999.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count(), Qt::UTC);
}

void AuthenticatorVault::markSynced()
{
    setLastSync(currentTime());
}

void AuthenticatorVault::clearSyncError()
{
    setSyncError(std::nullopt);
}

VaultOperation AuthenticatorVault::beginOperation(
    VaultOperation::Kind kind, CancellationToken cancellation)
{
    return VaultOperation(*this, kind, std::move(cancellation));
}

ManagedDevice AuthenticatorVault::device(const std::string& accountID) const
{
    return m_deviceForAccount(accountID);
}

std::shared_ptr<ManagedVaultAccessRemote> AuthenticatorVault::accessRemote() const
{
    // Null both without a managed remote and with one that lacks the access interface. The result
    // shares ownership, so it keeps the remote alive across a suspension.
    return std::dynamic_pointer_cast<ManagedVaultAccessRemote>(m_managedRemote);
}

bool AuthenticatorVault::canEdit() const
{
    // Neither readiness nor a running sync counts here, so an edit may arrive in the middle of an
    // exchange.
    return !hasRole(m_local.managedCloud, ManagedVaultRole::reader)
        && !(m_local.sharedCloudKit && m_local.sharedCloudKit->role == ManagedVaultRole::reader)
        && !m_local.pendingInvite && !m_local.pendingCloudKitShare;
}

bool AuthenticatorVault::canCopy() const
{
    // Stricter than canEdit: whoever joined a shared iCloud vault, or is not the owner of a
    // managed one, may not copy it even when allowed to edit.
    return m_isReady && !m_local.pendingInvite && !m_local.pendingCloudKitShare
        && !m_local.sharedCloudKit
        && (!m_local.managedCloud || m_local.managedCloud->role == ManagedVaultRole::owner)
        && hasLiveEntry(m_local.document);
}

bool AuthenticatorVault::canAcceptInvitation() const
{
    const bool onDevice = m_local.destination() == VaultDestination::onDevice;
    return m_isReady && supportsInvitations() && onDevice && !m_isSyncing && !m_local.pendingInvite
        && !m_local.pendingCloudKitApproval && !m_local.pendingCloudKitShare
        && m_local.document.codes().empty();
}

bool AuthenticatorVault::canApproveCloudKitDevice() const
{
    // enablePlainBackup saves the destination and the seed before its first exchange, so those two
    // alone do not prove that a backup exists. The revision must have left 0 as well.
    return m_local.destination() == VaultDestination::cloudKit && m_local.lastRevision != 0
        && m_local.recoverySeed.has_value();
}

bool AuthenticatorVault::supportsInvitations() const
{
    return dynamic_cast<const ManagedVaultAccessRemote*>(m_managedRemote.get()) != nullptr;
}

bool AuthenticatorVault::canManageAccess() const
{
    return supportsInvitations() && hasRole(m_local.managedCloud, ManagedVaultRole::owner)
        && m_local.lastRevision != 0;
}

bool AuthenticatorVault::isConfigured(VaultDestination destination) const
{
    // The managed remote serves a vault that is still on this device or already managed. One bound
    // to a plain Google Cloud backup needs a plain remote in m_remotes. enableBackup depends on
    // this split when it calls m_remotes.at.
    if (destination == VaultDestination::googleCloud && m_managedRemote
        && (m_local.destination() == VaultDestination::onDevice || m_local.managedCloud)) {
        return true;
    }
    return m_remotes.contains(destination);
}

std::vector<VaultDestination> AuthenticatorVault::availableDestinations() const
{
    std::vector<VaultDestination> result;
    // onDevice drops out because the constructor erased its remote, which leaves isConfigured
    // nothing to find.
    for (const VaultDestination destination : allVaultDestinations) {
        if (isConfigured(destination)) {
            result.push_back(destination);
        }
    }
    return result;
}

bool AuthenticatorVault::requiresSignIn(VaultDestination destination) const
{
    const auto remote = m_remotes.find(destination);
    // A destination that is not configured needs no account and gives false, so false does not
    // mean that it can be used.
    const bool needsAccount = (remote != m_remotes.end() && remote->second->requiresAccount())
        || (destination == VaultDestination::googleCloud && m_managedRemote);
    return needsAccount && !m_identity->hasSession();
}

std::optional<std::string> AuthenticatorVault::recoveryKey() const
{
    if (!m_local.recoverySeed) {
        return std::nullopt;
    }
    if (const auto& binding = m_local.managedCloud) {
        if (binding->pendingRotation) {
            return std::nullopt;
        }
        // enableManagedBackup draws the vault's id at random, apart from the seed, so the key has
        // to carry both. A plain backup is found from its seed and destination.
        return ManagedRecoveryKey { binding->id, *m_local.recoverySeed }.text();
    }
    return VaultCrypto::recoveryKey(*m_local.recoverySeed);
}

std::vector<VerificationCode> AuthenticatorVault::codes() const
{
    std::vector<VerificationCode> codes = m_local.document.verificationCodes();
    // Indexes are sorted instead of the codes, so the references key() returns stay valid
    // throughout. Zeta, Alpha, Beta gives the order 1, 2, 0.
    std::vector<std::size_t> order(codes.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    const auto key = [&codes](std::size_t index) -> const std::string& {
        const OTPAuthURI& token = codes[index].token;
        // Only an absent issuer falls back to the account name; one that is present but empty is
        // still the key.
        return token.issuer ? *token.issuer : token.accountName;
    };
    const StandardCollator collator;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return collator.compare(key(left), key(right)) < 0;
    });
    std::vector<VerificationCode> sorted;
    sorted.reserve(codes.size());
    for (const std::size_t index : order) {
        // Each index occurs once, so no code is moved from twice. key() must not be used from here
        // on, as it would read emptied strings.
        sorted.push_back(std::move(codes[index]));
    }
    return sorted;
}

} // namespace tallykeep
