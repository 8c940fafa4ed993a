// VaultCloudKitSharing: sharing an iCloud vault, reached through
// AuthenticatorVault::cloudKitSharing(). On the recipient's computer an empty vault stores a
// share request, can drop it again, and accepts the ticket that answers it, becoming a
// participant of the owner's vault (whose sync AuthenticatorVault runs from then on). On the
// owner's computer the vault lists the people approved, approves a request with a role and
// revokes a person. Only accepting holds the vault; the owner's operations leave the syncing mark
// alone and only check the account generation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "managed/ManagedVaultRole.h"
#include "remote/VaultRemoteAccess.h"
#include "vault/VaultOperation.h"

namespace tallykeep {

class CloudKitOwnerRemote;
class CloudKitParticipantRemote;
class VaultCore;

class VaultCloudKitSharing {
public:
    explicit VaultCloudKitSharing(VaultCore& core);
    VaultCloudKitSharing(const VaultCloudKitSharing&) = delete;
    VaultCloudKitSharing& operator=(const VaultCloudKitSharing&) = delete;

    // The recipient's side, on an empty vault on this device: store a share request
    // (syncUnavailable, inviteNeedsEmptyVault, then syncConflict after the account context),
    // drop it (syncConflict while syncing), and accept the ticket that answers it
    // (invalidInvite, the ticket's own checks; holds the vault).
    QCoro::Task<void> requestCloudKitShare();
    void discardCloudKitShareRequest();
    QCoro::Task<void> acceptCloudKitShare(CloudKitShareTicket ticket);

    // The owner's side, on an iCloud vault this computer owns (else deviceAccessDenied), under
    // the accounts it is pinned to: the people approved, approving a request with a role (the
    // ticket that answers it), revoking a person (then a sync is asked for).
    QCoro::Task<std::vector<CloudKitShareMember>> cloudKitShareMembers();
    QCoro::Task<CloudKitShareTicket> approveCloudKitShare(
        CloudKitShareRequest request, ManagedVaultRole role);
    QCoro::Task<void> revokeCloudKitShare(CloudKitShareMember member);

private:
    // The owner's client (with the seed), token and access, pinned accounts checked.
    struct ShareOwner {
        std::shared_ptr<CloudKitOwnerRemote> client;
        std::string token;
        VaultRemoteAccess access;
    };

    QCoro::Task<ShareOwner> cloudKitShareOwner(VaultOperation operation);
    QCoro::Task<void> joinSharedVault(CloudKitShareTicket ticket, CloudKitShareRequest pending,
        std::shared_ptr<CloudKitParticipantRemote> client, VaultOperation operation);

    VaultCore& m_core;
};

} // namespace tallykeep
