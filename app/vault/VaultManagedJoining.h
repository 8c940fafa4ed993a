// VaultManagedJoining: joining a managed vault by invitation, reached through
// AuthenticatorVault::managedJoining(). An empty vault on this device only records the
// invitation; each check claims its token once with this computer's key, then fetches until the
// owner has sealed the vault key to this computer, and adopts the vault with the role the service
// gives and without a recovery seed. While an invitation is pending the vault's scheduled sync
// runs the check.
#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "managed/ManagedInvitation.h"
#include "runtime/CancellationToken.h"
#include "vault/LocalVault.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class ManagedVaultAccessRemote;
class VaultCore;

class VaultManagedJoining {
public:
    explicit VaultManagedJoining(VaultCore& core);
    VaultManagedJoining(const VaultManagedJoining&) = delete;
    VaultManagedJoining& operator=(const VaultManagedJoining&) = delete;

    // Records the invitation in an empty vault on this device only and checks it at once.
    // VaultError.syncUnavailable without the membership interface, syncConflict for a vault that
    // is not on this device only, syncing or already invited, inviteNeedsEmptyVault for one
    // holding codes.
    QCoro::Task<void> acceptInvitation(ManagedInvitation invitation);
    // Claims the token once, then waits for the owner's approval and adopts the vault with the
    // role the service gives. Does nothing without a pending invitation or while syncing; holds
    // the vault meanwhile.
    QCoro::Task<void> checkInvitation(CancellationToken cancellation = {});
    // The code the owner compares before approving: this computer's, for the invited account.
    QCoro::Task<std::string> invitationVerificationCode();
    // Gives the pending invitation up, unless a check runs; sends nothing.
    void discardInvitation();

private:
    QCoro::Task<void> claimAndAdopt(std::shared_ptr<ManagedVaultAccessRemote> remote,
        PendingManagedInvite pending, VaultOperation operation);

    VaultCore& m_core;
};

} // namespace tallykeep
