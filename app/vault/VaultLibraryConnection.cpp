// VaultLibrary: restoring from recovery keys and connecting to managed vaults. The vault models
// do the remote work; the library adds the two guards only it can give, since only it sees every
// vault: a seed, managed vault or share is attached to at most one vault, and one restore per
// seed and one connection per remote vault runs at a time. The guards test and mark before the
// first suspension, so the check and the mark see the same state.
#include "vault/VaultLibrary.h"

#include <QPointer>
#include <utility>

#include "cloudkit/CloudKitShareTicket.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "managed/ManagedRecoveryKey.h"
#include "runtime/OperationCancelled.h"
#include "storage/LocalVaultStore.h"
#include "vault/VaultCloudKitDevices.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {

// Holds a seed or a remote vault id in the library's pending sets until the operation that marked
// it ends, however it ends; a library destroyed meanwhile is left alone.
class VaultLibrary::PendingMark {
public:
    PendingMark(
        VaultLibrary& library, std::optional<Bytes> seed, std::optional<std::string> remoteID)
        : m_library(&library)
        , m_seed(std::move(seed))
        , m_remoteID(std::move(remoteID))
    {
    }
    PendingMark(PendingMark&& other) noexcept
        : m_library(std::exchange(other.m_library, nullptr))
        , m_seed(std::move(other.m_seed))
        , m_remoteID(std::move(other.m_remoteID))
    {
    }
    PendingMark(const PendingMark&) = delete;
    PendingMark& operator=(const PendingMark&) = delete;
    PendingMark& operator=(PendingMark&&) = delete;

    ~PendingMark()
    {
        if (!m_library) {
            return;
        }
        if (m_seed) {
            m_library->m_pendingRecoveries.erase(*m_seed);
        }
        if (m_remoteID) {
            m_library->m_pendingManagedRecoveries.erase(*m_remoteID);
        }
    }

private:
    QPointer<VaultLibrary> m_library;
    std::optional<Bytes> m_seed;
    std::optional<std::string> m_remoteID;
};

namespace {

bool isManagedRecoveryKey(std::string_view text)
{
    constexpr std::string_view prefix = "QV2-";
    if (text.size() < prefix.size()) {
        return false;
    }
    // ASCII only, whatever the locale.
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        const char character = text[index];
        const bool lower = character >= 'a' && character <= 'z';
        const char upper = lower ? static_cast<char>(character - 'a' + 'A') : character;
        if (upper != prefix[index]) {
            return false;
        }
    }
    return true;
}

} // namespace

void VaultLibrary::requireOwnModel(const AuthenticatorVault* target) const
{
    if (!m_catalog || target == nullptr) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    const auto entry = m_models.find(target->summary().id);
    if (entry == m_models.end() || entry->second != target) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

std::optional<LocalVault> VaultLibrary::storedVault(const Uuid& id) const
{
    // The files, not the models: a model may not have loaded, or may lag behind its file.
    const LocalVaultStore vaultStore = m_store.vault(id);
    const std::optional<Bytes> plaintext = vaultStore.file().read();
    if (!plaintext) {
        return std::nullopt;
    }
    return LocalVaultStore::decode(*plaintext);
}

VaultLibrary::PendingMark VaultLibrary::markRecovery(
    const Bytes& seed, const AuthenticatorVault* target)
{
    if (!m_pendingRecoveries.insert(seed).second) {
        throw VaultError(VaultError::Case::backupAlreadyConnected);
    }
    PendingMark mark(*this, seed, std::nullopt);
    for (const VaultSummary& summary : m_catalog->vaults) {
        if (summary.id == target->summary().id) {
            continue;
        }
        const std::optional<LocalVault> other = storedVault(summary.id);
        if (other && other->recoverySeed == seed) {
            throw VaultError(VaultError::Case::backupAlreadyConnected);
        }
    }
    return mark;
}

VaultLibrary::PendingMark VaultLibrary::markConnection(
    const std::string& remoteID, const AuthenticatorVault* target)
{
    requireOwnModel(target);
    if (!m_pendingManagedRecoveries.insert(remoteID).second) {
        throw VaultError(VaultError::Case::backupAlreadyConnected);
    }
    PendingMark mark(*this, std::nullopt, remoteID);
    for (const VaultSummary& summary : m_catalog->vaults) {
        if (summary.id == target->summary().id) {
            continue;
        }
        const std::optional<LocalVault> other = storedVault(summary.id);
        if (!other) {
            continue;
        }
        if ((other->managedCloud && other->managedCloud->id == remoteID)
            || (other->pendingInvite && other->pendingInvite->vaultID == remoteID)
            || (other->sharedCloudKit && other->sharedCloudKit->vaultID == remoteID)) {
            throw VaultError(VaultError::Case::backupAlreadyConnected);
        }
    }
    return mark;
}

QCoro::Task<void> VaultLibrary::restore(
    std::string text, VaultDestination destination, AuthenticatorVault* target)
{
    requireOwnModel(target);
    const std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(text);
    if (destination == VaultDestination::googleCloud && isManagedRecoveryKey(trimmed)) {
        ManagedRecoveryKey key = ManagedRecoveryKey::parse(trimmed);
        const PendingMark mark = markConnection(key.vaultID, target);
        co_await target->restore(std::move(key));
        co_return;
    }
    Bytes seed = VaultCrypto::parseRecoveryKey(trimmed);
    const PendingMark mark = markRecovery(seed, target);
    co_await target->restore(std::move(seed), destination);
}

QCoro::Task<void> VaultLibrary::restoreCloudKitApproval(
    std::string code, AuthenticatorVault* target)
{
    requireOwnModel(target);
    const QPointer<VaultLibrary> library(this);
    const Bytes seed = co_await target->cloudKitDevices().cloudKitSeed(std::move(code));
    if (!library) {
        throw OperationCancelled();
    }
    // A computer added by approval passes the same guards as a typed recovery key.
    co_await library->restore(VaultCrypto::recoveryKey(seed), VaultDestination::cloudKit, target);
}

QCoro::Task<void> VaultLibrary::acceptInvitation(
    ManagedInvitation invitation, AuthenticatorVault* target)
{
    const PendingMark mark = markConnection(invitation.vaultID, target);
    co_await target->managedJoining().acceptInvitation(std::move(invitation));
}

QCoro::Task<void> VaultLibrary::acceptCloudKitShare(
    CloudKitShareTicket ticket, AuthenticatorVault* target)
{
    const PendingMark mark = markConnection(ticket.vaultID, target);
    co_await target->cloudKitSharing().acceptCloudKitShare(std::move(ticket));
}

} // namespace tallykeep
