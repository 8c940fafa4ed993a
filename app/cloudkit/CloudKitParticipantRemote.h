// CloudKitParticipantRemote: iCloud as a participant of another person's shared vault sees it:
// reading and writing the owner's snapshot through its shared database, and accepting the share a
// ticket answers its own pending request with. The vault engine's port, implemented by
// CloudKitParticipantAPI. Calls resume on the thread that awaits them.
#pragma once

#include <cstdint>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/CloudKitSharedRevision.h"
#include "managed/ManagedDevice.h"
#include "remote/VaultRemoteAccess.h"

namespace tallykeep {

class Clock;
struct VaultDocument;

class CloudKitParticipantRemote {
public:
    virtual ~CloudKitParticipantRemote() = default;

    // The owner's snapshot as this device's grant opens it; the returned binding carries the
    // verified manifest's generation and this device's role. deviceAccessDenied without the
    // record, a grant or read permission; olderBackup for a manifest below the binding's
    // generation.
    virtual QCoro::Task<CloudKitSharedRevision> fetchShared(
        CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access) const = 0;
    // Writes the document as revision expected + 1 and returns that revision. readOnlyVault
    // unless this device's grant is an editor's; syncConflict when the revision or the manifest
    // generation moved on since the fetch that gave expected and binding, or the race is lost.
    virtual QCoro::Task<std::uint64_t> saveShared(VaultDocument document, std::uint64_t expected,
        CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access) const = 0;
    // Accepts the share the ticket answers this device's pending request with, and opens the
    // owner's snapshot with the key granted to that very request. Local checks come before any
    // request: invalidInvite, expiredDeviceApproval (by the clock's wall time).
    virtual QCoro::Task<CloudKitSharedRevision> acceptSharedVault(CloudKitShareTicket ticket,
        CloudKitShareRequest request, ManagedDevice device, VaultRemoteAccess access,
        const Clock& clock) const = 0;
};

} // namespace tallykeep
