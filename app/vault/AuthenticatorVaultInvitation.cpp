// AuthenticatorVault: joining a managed vault by invitation. An empty vault on this device only
// records the invitation; each check claims its token once with this computer's key, then
// fetches until the owner has sealed the vault key to this computer, and adopts the vault with
// the role the service gives and without a recovery seed.
#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "managed/ManagedVaultCrypto.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// The refusals of a vault that cannot take an invitation now, in the order they are checked.
void refuseUnlessEmptyOnDevice(const LocalVault& local, bool isSyncing)
{
    if (local.destination() != VaultDestination::onDevice || isSyncing || local.pendingInvite) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    if (!local.document.codes().empty()) {
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
}

} // namespace

QCoro::Task<void> AuthenticatorVault::acceptInvitation(ManagedInvitation invitation)
{
    if (!supportsInvitations()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    refuseUnlessEmptyOnDevice(m_local, m_isSyncing);
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    auto authorizing = managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    // The vault may have changed while the session was refreshed.
    refuseUnlessEmptyOnDevice(m_local, m_isSyncing);

    LocalVault accepted = m_local;
    accepted.pendingInvite
        = PendingManagedInvite { invitation.vaultID, credential.accountID, invitation.token };
    accepted.pendingCloudKitApproval.reset();
    accepted.pendingCloudKitShare.reset();
    persist(accepted);
    auto checking = checkInvitation(CancellationToken());
    co_await std::move(checking);
}

QCoro::Task<void> AuthenticatorVault::checkInvitation()
{
    return checkInvitation(CancellationToken());
}

QCoro::Task<void> AuthenticatorVault::checkInvitation(CancellationToken cancellation)
{
    auto remote = std::dynamic_pointer_cast<ManagedVaultAccessRemote>(m_managedRemote);
    if (!m_local.pendingInvite || !remote || m_isSyncing) {
        co_return;
    }
    const PendingManagedInvite pending = *m_local.pendingInvite;
    const VaultOperation operation(*this, VaultOperation::Kind::held, std::move(cancellation));
    QCoro::Task<void> body = claimAndAdopt(std::move(remote), pending, operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> AuthenticatorVault::claimAndAdopt(
    std::shared_ptr<ManagedVaultAccessRemote> remote, PendingManagedInvite pending,
    VaultOperation operation)
{
    auto authorizing = managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    if (pending.accountID != credential.accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    const ManagedVaultRequest request { pending.vaultID, m_deviceForAccount(credential.accountID),
        credential.idToken };

    bool refused = false;
    if (pending.token) {
        bool claimed = false;
        try {
            auto claiming = remote->claim(*pending.token, request);
            co_await std::move(claiming);
            claimed = true;
        } catch (const VaultError& error) {
            // A refused claim is only final when this computer has no access either.
            if (error.errorCase() != VaultError::Case::inviteUnavailable) {
                throw;
            }
            refused = true;
        }
        operation.check();
        // The token has done its work: it is not kept a moment longer than needed.
        if (claimed && m_local.pendingInvite) {
            LocalVault forgotten = m_local;
            forgotten.pendingInvite->token.reset();
            persist(forgotten);
        }
    }

    std::optional<ManagedVaultRevision> fetched;
    bool denied = false;
    try {
        auto fetching = remote->fetch(request);
        fetched = co_await std::move(fetching);
    } catch (const VaultError& error) {
        if (error.errorCase() != VaultError::Case::deviceAccessDenied) {
            throw;
        }
        denied = true;
    }
    operation.check();
    if (denied) {
        // Not approved yet: the next check asks again, unless the claim was refused.
        if (!refused) {
            co_return;
        }
        LocalVault dropped = m_local;
        dropped.pendingInvite.reset();
        persist(dropped);
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    fetched->validate();
    if (!fetched->deviceEnvelope) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    Bytes key = request.device.open(*fetched->deviceEnvelope, pending.vaultID, fetched->epoch,
        ManagedDevice::KeyPurpose::googleCloudDevice);
    VaultDocument document = ManagedVaultCrypto { pending.vaultID, key, fetched->epoch }.open(
        fetched->ciphertext, fetched->revision);

    LocalVault joined = m_local;
    joined.document = std::move(document);
    joined.recoverySeed.reset();
    joined.lastRevision = fetched->revision;
    joined.cloudUID = pending.accountID;
    joined.storedDestination = VaultDestination::googleCloud;
    joined.managedCloud = ManagedCloudBinding { pending.vaultID, std::move(key), fetched->epoch,
        fetched->role, std::nullopt };
    joined.pendingInvite.reset();
    joined.pendingCloudKitApproval.reset();
    joined.pendingCloudKitShare.reset();
    persist(joined);
    setLastSync(currentTime());
}

QCoro::Task<std::string> AuthenticatorVault::invitationVerificationCode()
{
    if (!m_local.pendingInvite) {
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    const std::string accountID = m_local.pendingInvite->accountID;
    const VaultOperation operation(*this, VaultOperation::Kind::unheld);
    auto authorizing = managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    if (credential.accountID != accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    const ManagedDevice device = m_deviceForAccount(accountID);
    std::optional<std::string> code = ManagedDevice::verificationCode(device.deviceID());
    if (!code) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    co_return std::string(*code);
}

void AuthenticatorVault::discardInvitation()
{
    if (!m_local.pendingInvite || m_isSyncing) {
        return;
    }
    LocalVault discarded = m_local;
    discarded.pendingInvite.reset();
    persist(discarded);
    setSyncError(std::nullopt);
}

} // namespace tallykeep
