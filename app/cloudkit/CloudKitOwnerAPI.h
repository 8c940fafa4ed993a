// CloudKitOwnerAPI: the owner's side of a shared vault, in the owner's private database:
// preparing the share (the share record, the owner state and the signed manifest, created
// together once), approving a share request, listing the approved people and revoking one with a
// new share key. Each write is one atomic commit that applies only if nothing it saves changed
// since it was read; a lost race reads everything again, three attempts in all.
//
// A small value: the container identifier, the cloud database it reaches it through, and the
// vault's recovery seed once it acts for the owner; every operation looks the container up anew.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitOwnerRemote.h"
#include "cloudkit/CloudKitRecords.h"

namespace tallykeep {

class CloudKitOwnerAPI final : public CloudKitOwnerRemote {
public:
    // The share's title as its participants' systems show it.
    static constexpr std::string_view shareTitle = "Tallykeep Vault";
    // How often an owner operation reads, changes and writes again after a lost race.
    static constexpr int ownerAttempts = 3;

    CloudKitOwnerAPI(std::string identifier, std::shared_ptr<CloudKitService> cloudKit,
        std::optional<Bytes> ownerSeed = std::nullopt);

    const std::string& identifier() const noexcept { return m_identifier; }
    const std::optional<Bytes>& ownerSeed() const noexcept { return m_ownerSeed; }

    std::shared_ptr<CloudKitOwnerRemote> withOwnerSeed(ByteView seed) const override;
    QCoro::Task<std::vector<CloudKitShareMember>> approvedMembers(
        std::string token, VaultRemoteAccess access) const override;
    // Prepares the share first (preparePrivateShare), then commits a grant, a member and a
    // receipt in the owner state, the re-signed manifest and the recipient's share permission
    // together.
    QCoro::Task<CloudKitShareTicket> approveSharedDevice(CloudKitShareRequest request,
        ManagedVaultRole role, std::string token, VaultRemoteAccess access,
        const Clock& clock) const override;
    // In one atomic commit.
    QCoro::Task<void> revokeSharedMember(
        CloudKitShareMember member, std::string token, VaultRemoteAccess access) const override;

    // Makes sure the vault's zone holds its share, the owner state and the signed manifest, with
    // the snapshot sealed under the share key, all saved in one atomic request the first time;
    // afterwards verifies them and writes nothing. Returns the share record, with its URL.
    QCoro::Task<CloudKitRecord> preparePrivateShare(
        std::string token, VaultRemoteAccess access) const;

    // The record as this vault's private share: a share of none public permission, with a URL,
    // in the root's zone, and not the zone-wide share; else invalidVault.
    static const CloudKitRecord& privateShare(
        const CloudKitRecord& record, const CloudKitRecordID& root);
    // Gives the user of that iCloud account the permission of the role on the share: the share
    // changed in place and returned, or none when the participant already had it.
    // invalidRecipient for the share's owner or a lookup answering for someone else; lookup
    // failures pass on.
    static QCoro::Task<std::optional<CloudKitRecord>> updateParticipant(std::string iCloudAccount,
        ManagedVaultRole role, CloudKitRecord share, std::shared_ptr<CloudKitContainer> container);
    // The participant permission of a role: read-write for an editor, read-only otherwise.
    static CloudKitSharePermission permission(ManagedVaultRole role);

private:
    // The owner's snapshot record; backupNotFound when it or its zone does not exist.
    static QCoro::Task<CloudKitRecord> ownerSnapshotRecord(
        CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);
    static QCoro::Task<CloudKitRecord> prepareAttempt(std::shared_ptr<CloudKitContainer> container,
        std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID snapshotID,
        CloudKitRecords::OwnerCrypto owner, std::optional<std::string> pinned);
    static QCoro::Task<CloudKitShareTicket> approveAttempt(
        std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
        CloudKitRecordID snapshotID, Bytes seed, CloudKitShareRequest request,
        ManagedVaultRole role, std::optional<std::string> pinned, const Clock* clock);
    static QCoro::Task<void> revokeAttempt(std::shared_ptr<CloudKitContainer> container,
        std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID snapshotID, Bytes seed,
        CloudKitShareMember member, std::optional<std::string> pinned);

    std::string m_identifier;
    std::shared_ptr<CloudKitService> m_cloudKit;
    std::optional<Bytes> m_ownerSeed;
};

} // namespace tallykeep
