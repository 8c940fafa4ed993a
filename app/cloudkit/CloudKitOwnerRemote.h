// CloudKitOwnerRemote: iCloud as the owner of a shared vault sees it, in the owner's private
// database: the people approved, approving a share request and revoking a person. Every call
// needs the vault's seed, whose destination token it is given: the client made at start-up has
// none and answers a copy of itself carrying it. The vault engine's port, implemented by
// CloudKitOwnerAPI. Calls resume on the thread that awaits them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"
#include "remote/VaultRemoteAccess.h"

namespace tallykeep {

class Clock;

class CloudKitOwnerRemote {
public:
    virtual ~CloudKitOwnerRemote() = default;

    // A copy of this client acting with the vault's seed.
    virtual std::shared_ptr<CloudKitOwnerRemote> withOwnerSeed(ByteView seed) const = 0;

    // Each of these throws deviceAccessDenied without the seed whose token is given.

    // The people the owner approved, from the verified owner state; empty for a vault never
    // shared. backupNotFound without a snapshot.
    virtual QCoro::Task<std::vector<CloudKitShareMember>> approvedMembers(
        std::string token, VaultRemoteAccess access) const = 0;
    // Admits the request's device with the role (sharing the vault first, the first time) and
    // returns the ticket that answers the request. The same approval again writes nothing.
    virtual QCoro::Task<CloudKitShareTicket> approveSharedDevice(CloudKitShareRequest request,
        ManagedVaultRole role, std::string token, VaultRemoteAccess access,
        const Clock& clock) const = 0;
    // Removes the member's grants and participant entries and rotates the share key, with the
    // snapshot sealed again under the new key as the next revision. A member not (or no longer)
    // approved changes nothing.
    virtual QCoro::Task<void> revokeSharedMember(
        CloudKitShareMember member, std::string token, VaultRemoteAccess access) const = 0;
};

} // namespace tallykeep
