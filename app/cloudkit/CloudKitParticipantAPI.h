// CloudKitParticipantAPI: a participant's side of another person's shared vault, through the
// shared database of the participant's own iCloud account: fetchShared and saveShared read and
// write the owner's snapshot, acceptSharedVault joins the share a ticket answers this device's
// request with. Every read verifies the owner-signed manifest, never below the generation already
// seen, and opens the snapshot with the share key granted to this very device. Nothing is
// retried: the vault engine's sync of a shared vault does that.
//
// A small value: the container identifier and the cloud database it reaches it through; every
// operation looks the container up anew.
#pragma once

#include <memory>
#include <string>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitParticipantRemote.h"

namespace tallykeep {

class CloudKitParticipantAPI final : public CloudKitParticipantRemote {
public:
    CloudKitParticipantAPI(std::string identifier, std::shared_ptr<CloudKitService> cloudKit);

    const std::string& identifier() const noexcept { return m_identifier; }

    QCoro::Task<CloudKitSharedRevision> fetchShared(CloudKitSharedBinding binding,
        ManagedDevice device, VaultRemoteAccess access) const override;
    QCoro::Task<std::uint64_t> saveShared(VaultDocument document, std::uint64_t expected,
        CloudKitSharedBinding binding, ManagedDevice device,
        VaultRemoteAccess access) const override;
    QCoro::Task<CloudKitSharedRevision> acceptSharedVault(CloudKitShareTicket ticket,
        CloudKitShareRequest request, ManagedDevice device, VaultRemoteAccess access,
        const Clock& clock) const override;

private:
    // The snapshot record of a shared zone through the shared database; deviceAccessDenied when
    // absent or unreadable for this user.
    static QCoro::Task<CloudKitRecord> sharedSnapshotRecord(
        CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);

    std::string m_identifier;
    std::shared_ptr<CloudKitService> m_cloudKit;
};

} // namespace tallykeep
