// VaultManagedJoining: recording an invitation, the check that claims it and adopts the vault
// once the owner approved, the verification code and giving the invitation up.
#include "vault/VaultManagedJoining.h"

#include "errors/VaultError.h"
#include "managed/ManagedVaultCrypto.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/VaultCore.h"

namespace tallykeep {
namespace {

// The refusals of a vault that cannot take an invitation now, in the order they are checked.
void refuseUnlessEmptyOnDevice(const LocalVault& local, bool isSyncing)
{
    // A backed-up vault, a running sync and an earlier invitation share one error, tested before
    // the codes: a backed-up vault that also holds codes reports syncConflict, not
    // inviteNeedsEmptyVault.
    if (local.destination() != VaultDestination::onDevice || isSyncing || local.pendingInvite) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    if (!local.document.codes().empty()) {
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
}

} // namespace

VaultManagedJoining::VaultManagedJoining(VaultCore& core)
    : m_core(core)
{
}

QCoro::Task<void> VaultManagedJoining::acceptInvitation(ManagedInvitation invitation)
{
    if (!m_core.accessRemote()) {
        throw VaultError(VaultError::Case::syncUnavailable);
    }
    refuseUnlessEmptyOnDevice(m_core.local(), m_core.isSyncing());
    // Unheld, because checkInvitation() at the end takes the hold itself and returns without doing
    // anything when it finds the vault syncing.
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto authorizing = m_core.managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    // The vault may have changed while the session was refreshed.
    refuseUnlessEmptyOnDevice(m_core.local(), m_core.isSyncing());

    // Copied only after the wait, so that saving it does not write back a state from before the
    // wait.
    LocalVault accepted = m_core.local();
    // The account signed in now is stored with the invitation; later checks and the verification
    // code refuse any other.
    accepted.pendingInvite
        = PendingManagedInvite { invitation.vaultID, credential.accountID, invitation.token };
    accepted.pendingCloudKitApproval.reset();
    accepted.pendingCloudKitShare.reset();
    m_core.persist(accepted);
    // The invitation is already saved here, so a check that fails on the network throws to the
    // caller but leaves it pending for a later check.
    auto checking = checkInvitation(CancellationToken());
    co_await std::move(checking);
}

QCoro::Task<void> VaultManagedJoining::checkInvitation(CancellationToken cancellation)
{
    std::shared_ptr<ManagedVaultAccessRemote> remote = m_core.accessRemote();
    if (!m_core.local().pendingInvite || !remote || m_core.isSyncing()) {
        co_return;
    }
    // A copy, since the stored invitation can be replaced while the check is suspended.
    const PendingManagedInvite pending = *m_core.local().pendingInvite;
    const VaultOperation operation
        = m_core.beginOperation(VaultOperation::Kind::held, std::move(cancellation));
    // A QCoro task starts running as soon as it is called, so the operation above has to hold the
    // vault before this line.
    QCoro::Task<void> body = claimAndAdopt(std::move(remote), pending, operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

// Runs under the hold taken by checkInvitation(). A stored token is claimed first, then the fetch
// decides: an answer is adopted even after a refused claim, a denial after an accepted claim means
// waiting, and a denial after a refused one ends the invitation.
QCoro::Task<void> VaultManagedJoining::claimAndAdopt(
    std::shared_ptr<ManagedVaultAccessRemote> remote, PendingManagedInvite pending,
    VaultOperation operation)
{
    auto authorizing = m_core.managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    // Thrown before the token is sent, so the invitation stays pending and can go on once the
    // invited account is signed in again.
    if (pending.accountID != credential.accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    const ManagedVaultRequest request { pending.vaultID, m_core.device(credential.accountID),
        credential.idToken };

    bool refused = false;
    // No token means that an earlier check claimed it, so this one goes straight to the fetch.
    if (pending.token) {
        bool claimed = false;
        try {
            auto claiming = remote->claim(*pending.token, request);
            co_await std::move(claiming);
            claimed = true;
        } catch (const VaultError& error) {
            // A refused claim is only final when this computer has no access either.
            if (error.errorCase() != VaultError::Case::inviteUnavailable) {
                // The token stays stored after any other failure, and the next check claims with
                // it again.
                throw;
            }
            refused = true;
        }
        // Comes before the vault is touched again. If it throws after a successful claim, the
        // token stays stored; should the next claim then be refused, the fetch below still
        // decides.
        operation.check();
        // The token has done its work: it is not kept a moment longer than needed.
        if (claimed && m_core.local().pendingInvite) {
            // Read afresh after the wait. Only the token goes; the vault id and account stay for
            // the checks to come.
            LocalVault forgotten = m_core.local();
            forgotten.pendingInvite->token.reset();
            m_core.persist(forgotten);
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
        // Dropped before the error is thrown, so that later checks do not repeat a claim that was
        // refused for good.
        LocalVault dropped = m_core.local();
        dropped.pendingInvite.reset();
        m_core.persist(dropped);
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    fetched->validate();
    if (!fetched->deviceEnvelope) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    // The envelope gives the vault key and the key opens the document, both for the fetched epoch.
    // The local vault is changed only afterwards, so an exception from either step leaves it as it
    // was, with the invitation pending.
    Bytes key = request.device.open(*fetched->deviceEnvelope, pending.vaultID, fetched->epoch,
        ManagedDevice::KeyPurpose::googleCloudDevice);
    VaultDocument document = ManagedVaultCrypto { pending.vaultID, key, fetched->epoch }.open(
        fetched->ciphertext, fetched->revision);

    // Nothing suspends from here to the save, so this copy cannot go stale. The document, the key
    // and the end of the invitation are saved together.
    LocalVault joined = m_core.local();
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
    m_core.persist(joined);
    // An operation of kind held leaves the time of the last sync to its body.
    m_core.markSynced();
}

QCoro::Task<std::string> VaultManagedJoining::invitationVerificationCode()
{
    if (!m_core.local().pendingInvite) {
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    const std::string accountID = m_core.local().pendingInvite->accountID;
    // Unheld, so the code can also be asked for while a check holds the vault.
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto authorizing = m_core.managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    if (credential.accountID != accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    const ManagedDevice device = m_core.device(accountID);
    std::optional<std::string> code = ManagedDevice::verificationCode(device.deviceID());
    if (!code) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    co_return std::string(*code);
}

void VaultManagedJoining::discardInvitation()
{
    // A running check works from its own copy of the invitation and could still adopt the vault
    // after a discard.
    if (!m_core.local().pendingInvite || m_core.isSyncing()) {
        return;
    }
    LocalVault discarded = m_core.local();
    discarded.pendingInvite.reset();
    m_core.persist(discarded);
    m_core.clearSyncError();
}

} // namespace tallykeep
