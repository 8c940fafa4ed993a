// VaultManagedAccess: the owner's management of a managed vault, reached through
// AuthenticatorVault::managedAccess(): the access list, invitations for other people and for the
// owner's other computers, approvals, cancellations, and revocation with key rotation. The first
// four talk to the service alone and store nothing; a revocation holds the vault and saves the new
// key and recovery seed before it sends them.
#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "managed/ManagedInvitation.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultMembership.h"
#include "managed/ManagedVaultRequest.h"
#include "managed/ManagedVaultRotation.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class ManagedVaultAccessRemote;
class VaultCore;

class VaultManagedAccess {
public:
    // The access list as the owner's screen shows it.
    struct AccessList {
        ManagedVaultMembership membership;
        // This computer's device id and the signed-in account.
        std::string deviceID;
        std::string accountID;

        bool operator==(const AccessList&) const = default;
    };

    explicit VaultManagedAccess(VaultCore& core);
    VaultManagedAccess(const VaultManagedAccess&) = delete;
    VaultManagedAccess& operator=(const VaultManagedAccess&) = delete;

    // Each throws VaultError.deviceAccessDenied unless this computer may manage access
    // (AuthenticatorVault::canManageAccess), and VaultError.wrongAccount for another account than
    // the vault's.
    QCoro::Task<AccessList> accessMembership();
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

private:
    // What every owner request needs: the membership remote, the vault id, this computer's device
    // for the signed-in account with a fresh ID token, and that account (the vault's cloudUID).
    struct OwnerAccess {
        std::shared_ptr<ManagedVaultAccessRemote> remote;
        ManagedVaultRequest request;
        std::string accountID;
    };

    QCoro::Task<OwnerAccess> ownerAccess(VaultOperation operation);
    QCoro::Task<void> rotateWithout(ManagedRevocationTarget target, VaultOperation operation);

    VaultCore& m_core;
};

} // namespace tallykeep
