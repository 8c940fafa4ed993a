// VaultManagedAccess: the owner's access list, invitations, approvals and cancellations, and
// revocation with key rotation. The first four talk to the service alone and store nothing. A
// revocation saves the new key and recovery seed before it sends them (the write-ahead), so that
// a reply lost on the way is completed by the next sync and a retry seals the same key again:
// there is never a second key to lose track of.
#include "vault/VaultManagedAccess.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/UnicodeText.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultCrypto.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/VaultCore.h"

namespace tallykeep {
namespace {

// In user-perceived characters.
constexpr std::size_t maximumRecipientLength = 128;
constexpr std::size_t secretSize = 32;

bool isTarget(const ManagedVaultMembership::Device& device, const ManagedRevocationTarget& target)
{
    return target.kind == ManagedRevocationTarget::Kind::account ? device.account == target.value
                                                                 : device.deviceId == target.value;
}

} // namespace

VaultManagedAccess::VaultManagedAccess(VaultCore& core)
    : m_core(core)
{
}

QCoro::Task<VaultManagedAccess::OwnerAccess> VaultManagedAccess::ownerAccess(
    VaultOperation operation)
{
    std::shared_ptr<ManagedVaultAccessRemote> remote = m_core.accessRemote();
    if (!m_core.canManageAccess() || !remote) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    const std::string vaultID = m_core.local().managedCloud->id;
    auto authorizing = m_core.managedCredential(operation);
    const VaultIdentityCredential credential = co_await std::move(authorizing);
    const LocalVault& local = m_core.local();
    if (!local.cloudUID || *local.cloudUID != credential.accountID) {
        throw VaultError(VaultError::Case::wrongAccount);
    }
    co_return OwnerAccess { std::move(remote),
        { vaultID, m_core.device(credential.accountID), credential.idToken },
        credential.accountID };
}

QCoro::Task<VaultManagedAccess::AccessList> VaultManagedAccess::accessMembership()
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto owning = ownerAccess(operation);
    const OwnerAccess access = co_await std::move(owning);
    auto listing = access.remote->access(access.request);
    ManagedVaultMembership membership = co_await std::move(listing);
    operation.check();
    co_return AccessList { std::move(membership), access.request.device.deviceID(),
        access.accountID };
}

QCoro::Task<ManagedInvitation> VaultManagedAccess::createInvitation(
    std::string account, ManagedInvitationRole role)
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto owning = ownerAccess(operation);
    const OwnerAccess access = co_await std::move(owning);
    const bool ownDevice = role == ManagedInvitationRole::ownerDevice;
    const std::string recipient
        = ownDevice ? access.accountID : UnicodeText::trimWhitespaceAndNewlines(account);
    // Another computer of one's own is invited as such, never as an editor or reader.
    if (recipient.empty() || UnicodeText::graphemeCount(recipient) > maximumRecipientLength
        || ownDevice != (recipient == access.accountID)) {
        throw VaultError(VaultError::Case::invalidRecipient);
    }
    ManagedInvitation invitation = ManagedInvitation::make(access.request.vaultID);
    auto inviting = access.remote->invite(invitation.token, recipient, role, access.request);
    co_await std::move(inviting);
    operation.check();
    co_return invitation;
}

QCoro::Task<void> VaultManagedAccess::approveInvitation(ManagedVaultMembership::Invite invite)
{
    if (!invite.claim) {
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto owning = ownerAccess(operation);
    const OwnerAccess access = co_await std::move(owning);
    auto fetching = access.remote->fetch(access.request);
    const ManagedVaultRevision revision = co_await std::move(fetching);
    revision.validate();
    operation.check();
    // The key of the service's current epoch, also when another owner device rotated it since
    // this one last synced; nothing of it is stored here.
    const VaultCore::ManagedSnapshot snapshot
        = m_core.managedSnapshot(revision, access.request.device);
    Bytes envelope = ManagedDevice::seal(snapshot.binding.key, invite.claim->publicKey,
        invite.claim->deviceId, snapshot.binding.id, snapshot.binding.epoch,
        ManagedDevice::KeyPurpose::googleCloudDevice);
    auto approving = access.remote->approve(invite.inviteId, invite.claim->deviceId,
        invite.claim->publicKey, revision.epoch, std::move(envelope), access.request);
    co_await std::move(approving);
    operation.check();
}

QCoro::Task<void> VaultManagedAccess::cancelInvitation(ManagedVaultMembership::Invite invite)
{
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::unheld, {});
    auto owning = ownerAccess(operation);
    const OwnerAccess access = co_await std::move(owning);
    auto cancelling = access.remote->cancelInvite(invite.inviteId, access.request);
    co_await std::move(cancelling);
    operation.check();
}

QCoro::Task<void> VaultManagedAccess::revokeAccess(ManagedRevocationTarget target)
{
    if (m_core.isSyncing()) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const VaultOperation operation = m_core.beginOperation(VaultOperation::Kind::restore, {});
    QCoro::Task<void> body = rotateWithout(std::move(target), operation);
    co_await VaultOperation::complete(operation, std::move(body));
}

QCoro::Task<void> VaultManagedAccess::rotateWithout(
    ManagedRevocationTarget target, VaultOperation operation)
{
    auto owning = ownerAccess(operation);
    const OwnerAccess access = co_await std::move(owning);
    auto listing = access.remote->access(access.request);
    const ManagedVaultMembership membership = co_await std::move(listing);
    auto fetching = access.remote->fetch(access.request);
    const ManagedVaultRevision revision = co_await std::move(fetching);
    revision.validate();
    operation.check();

    // From here to the write-ahead nothing suspends: the document merged and the state saved
    // come from one moment.
    if (revision.epoch != membership.epoch
        || membership.revision >= ManagedVaultRevision::maximumRevision
        || revision.revision != membership.revision) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    const VaultCore::ManagedSnapshot snapshot
        = m_core.managedSnapshot(revision, access.request.device);
    // A rotation in progress may be saved only with the owner's role: a service that now calls
    // this computer an editor or reader gets nothing sealed and nothing stored.
    if (snapshot.binding.role != ManagedVaultRole::owner) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    std::vector<const ManagedVaultMembership::Device*> remaining;
    for (const auto& device : membership.devices) {
        if (!isTarget(device, target)) {
            remaining.push_back(&device);
        }
    }
    const std::string own = access.request.device.deviceID();
    const bool keepsOwn = std::any_of(remaining.begin(), remaining.end(),
        [&own](const auto* device) { return device->deviceId == own; });
    if (remaining.size() == membership.devices.size() || remaining.empty() || !keepsOwn) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }

    const std::string& vaultID = snapshot.binding.id;
    const std::uint64_t epoch = membership.epoch + 1;
    // A rotation saved by an attempt whose outcome never arrived is sent again as it was.
    const PendingManagedRotation rotation = snapshot.binding.pendingRotation
        ? *snapshot.binding.pendingRotation
        : PendingManagedRotation { epoch, VaultCipher::randomBytes(secretSize),
              VaultCipher::randomBytes(secretSize) };
    std::map<std::string, Bytes> envelopes;
    for (const auto* device : remaining) {
        if (envelopes.contains(device->deviceId)) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        envelopes.emplace(device->deviceId,
            ManagedDevice::seal(rotation.key, device->publicKey, device->deviceId, vaultID, epoch,
                ManagedDevice::KeyPurpose::googleCloudDevice));
    }
    const VaultDocument merged = m_core.local().document.merging(snapshot.document);
    const ManagedRecoveryKey recovery { vaultID, rotation.recoverySeed };
    ManagedVaultRotation body { target, membership.revision, membership.epoch,
        ManagedVaultCrypto { vaultID, rotation.key, epoch }.seal(merged, membership.revision + 1),
        std::move(envelopes), recovery.seal(rotation.key, epoch), recovery.proof() };

    LocalVault ahead = m_core.local();
    ahead.document = merged;
    ahead.recoverySeed = snapshot.recoverySeed;
    ahead.lastRevision = membership.revision;
    ahead.managedCloud = snapshot.binding;
    ahead.managedCloud->pendingRotation = rotation;
    m_core.persist(ahead);

    auto revoking = access.remote->revoke(std::move(body), access.request);
    co_await std::move(revoking);
    operation.check();

    LocalVault rotated = m_core.local();
    rotated.managedCloud = ManagedCloudBinding { vaultID, rotation.key, epoch,
        ManagedVaultRole::owner, std::nullopt };
    rotated.recoverySeed = rotation.recoverySeed;
    rotated.lastRevision = membership.revision + 1;
    m_core.persist(rotated);
    m_core.markSynced();
}

} // namespace tallykeep
