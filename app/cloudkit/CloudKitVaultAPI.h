// CloudKitVaultAPI: the iCloud backend of a vault. Each vault lives in a record zone of its own in
// the owner's private cloud database, as one "snapshot" record holding the revision and the sealed
// document; a shared vault also holds the signed manifest there and the owner's share state in a
// second record. It is the VaultRemote of the destination "cloudKit", and holds the supporting
// steps every iCloud operation rests on: the pinned iCloud account, the zone name, reading and
// checking the records, and telling a lost race from other failures, also for atomic commits.
// It also carries the share operations: a participant's reads and writes of a vault shared with
// it and its acceptance of a share, and the owner's preparation of the share, approval of a
// request, member list and revocation.
//
// A small value: the container identifier, the cloud database it reaches it through, and the
// vault's recovery seed when it acts for the vault's owner. It caches nothing; every operation
// looks the container up anew. Its coroutines run on the awaiting (main) thread; the cloud
// database does its work off that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitDatabase.h"
#include "cloudkit/CloudKitError.h"
#include "cloudkit/CloudKitRecord.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/CloudKitSharedRevision.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "common/Bytes.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedVaultRole.h"
#include "remote/VaultRemote.h"
#include "runtime/CancellationToken.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

class Clock;
class InfoDictionary;
struct VaultDocument;

class CloudKitVaultAPI final : public VaultRemote {
public:
    static constexpr std::string_view containerPrefix = "iCloud.";
    static constexpr std::string_view snapshotRecordType = "AuthenticatorVaultSnapshot";
    static constexpr std::string_view snapshotRecordName = "snapshot";
    static constexpr std::string_view ownerRecordType = "AuthenticatorVaultShareOwner";
    static constexpr std::string_view ownerRecordName = "owner-share-state-v1";
    static constexpr std::string_view revisionKey = "revision";
    static constexpr std::string_view ciphertextKey = "ciphertext";
    static constexpr std::string_view manifestKey = "shareManifestV1";
    static constexpr std::string_view stateKey = "state";
    static constexpr std::size_t minimumCiphertextSize = 28;
    static constexpr std::size_t maximumCiphertextSize = 524288;
    static constexpr std::size_t maximumManifestSize = 49152;
    // The label hashed into every zone name; changing it moves every vault to a new zone.
    static constexpr std::string_view zoneLabel = "io.quorvane.authenticator/cloudkit/zone/v1";

    CloudKitVaultAPI(std::string identifier, std::shared_ptr<CloudKitService> cloudKit,
        std::optional<Bytes> ownerSeed = std::nullopt);

    // The client of the container named by "VaultCloudKitContainer", without a seed; null when
    // the value is missing, not text, or not "iCloud." followed by at least one character.
    static std::shared_ptr<CloudKitVaultAPI> configured(
        const InfoDictionary& info, std::shared_ptr<CloudKitService> cloudKit);

    const std::string& identifier() const noexcept { return m_identifier; }
    const std::optional<Bytes>& ownerSeed() const noexcept { return m_ownerSeed; }

    // VaultRemote. fetch and save work in the private database of the pinned iCloud user.
    bool requiresAccount() const override { return true; }
    QCoro::Task<std::optional<std::string>> providerAccountID() override;
    QCoro::Task<std::optional<VaultSnapshot>> fetch(
        std::string token, VaultRemoteAccess access) override;
    QCoro::Task<std::uint64_t> save(Bytes ciphertext, std::uint64_t expected, std::string token,
        VaultRemoteAccess access) override;
    std::shared_ptr<VaultRemote> withOwnerSeed(ByteView seed) const override;

    // The supporting steps of every iCloud operation.

    // The signed-in user's record name. iCloudUnavailable unless the account is available;
    // failures of the cloud database pass on unchanged.
    static QCoro::Task<std::string> currentAccountID(std::shared_ptr<CloudKitContainer> container);
    // Fails with wrongICloudAccount unless the expected user is the signed-in one, then with
    // OperationCancelled when the operation's task was cancelled.
    static QCoro::Task<void> checkAccount(std::optional<std::string> expected,
        std::shared_ptr<CloudKitContainer> container, CancellationToken cancellation = {});
    // "vault-" and the SHA-256 in hex of the zone label, the app account, the iCloud user and the
    // token; owned by the signed-in user. signInRequired without both accounts.
    static CloudKitZoneID zoneID(std::string_view token, const VaultRemoteAccess& access);
    // The record, or none when it or its zone does not exist.
    static QCoro::Task<std::optional<CloudKitRecord>> existingRecord(
        CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);
    // The revision and ciphertext of a snapshot record; invalidVault for any other shape.
    static VaultSnapshot snapshot(const CloudKitRecord& record);
    // The bytes of the signed manifest of a snapshot record, before they are decoded;
    // invalidVault when absent, not bytes, or too long.
    static const Bytes& manifestBytes(const CloudKitRecord& record);
    // The signed manifest of a snapshot record, not verified; invalidVault as manifestBytes, and
    // the JSON decoder's own error for bytes that are not a signed manifest.
    static SignedCloudKitShareManifest signedManifest(const CloudKitRecord& record);

    struct OwnerShareState {
        CloudKitRecord record;
        CloudKitShareOwnerState state;
    };
    // The owner record beside a shared vault's snapshot record and the owner's share state it
    // holds, opened with the seed and checked against the snapshot record's signed manifest. A
    // failure to read the owner record passes on unchanged; another manifest generation is
    // syncConflict (the two were read on either side of a commit), any other mismatch
    // invalidVault.
    static QCoro::Task<OwnerShareState> verifiedOwnerState(
        CloudKitRecord snapshotRecord, Bytes seed, std::shared_ptr<CloudKitDatabase> database);
    // Whether the error is a lost race on that record: serverRecordChanged, directly or among a
    // partial failure's errors under that record's ID.
    static bool isRecordConflict(const CloudKitError& error, const CloudKitRecordID& recordID);
    static bool isRecordConflict(std::exception_ptr error, const CloudKitRecordID& recordID);

    struct OwnerCrypto {
        Bytes seed;
        VaultCrypto crypto;
    };
    // The owner's seed and its keys; deviceAccessDenied without a seed or for a token of
    // another seed.
    OwnerCrypto ownerCrypto(std::string_view token) const;
    static OwnerCrypto ownerCrypto(const std::optional<Bytes>& ownerSeed, std::string_view token);

    // Saves the records, in the caller's order, in one atomic request that applies only if none
    // changed on the server since it was read. A lost race on any of them is syncConflict; a
    // record the reply does not account for is syncUnavailable; another failure passes on.
    // Never retries.
    static QCoro::Task<void> commit(
        std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database);

    // Share operations of a participant. They use the container identifier alone.

    // The owner's snapshot as this device's grant opens it, read through the shared database;
    // the returned binding carries the verified manifest's generation and this device's role.
    // deviceAccessDenied without the record, a grant or read permission; olderBackup for a
    // manifest below the binding's generation.
    QCoro::Task<CloudKitSharedRevision> fetchShared(
        CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access) const;
    // Writes the document as revision expected + 1 and returns that revision. readOnlyVault
    // unless this device's grant is an editor's; syncConflict when the revision or the manifest
    // generation moved on since the fetch that gave expected and binding, or the race is lost.
    QCoro::Task<std::uint64_t> saveShared(VaultDocument document, std::uint64_t expected,
        CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access) const;
    // Accepts the share the ticket answers this device's pending request with, and opens the
    // owner's snapshot with the key granted to that very request. Local checks come before any
    // request: invalidInvite, expiredDeviceApproval (by the clock's wall time).
    QCoro::Task<CloudKitSharedRevision> acceptSharedVault(CloudKitShareTicket ticket,
        CloudKitShareRequest request, ManagedDevice device, VaultRemoteAccess access,
        const Clock& clock) const;

    // Share operations of the owner; each needs the owner seed whose token is given.

    // The people the owner approved, from the verified owner state; empty for a vault never
    // shared. backupNotFound without a snapshot.
    QCoro::Task<std::vector<CloudKitShareMember>> approvedMembers(
        std::string token, VaultRemoteAccess access) const;
    // Makes sure the vault's zone holds its share, the owner state and the signed manifest, with
    // the snapshot sealed under the share key, all saved in one atomic request the first time;
    // afterwards verifies them and writes nothing. Returns the share record, with its URL.
    QCoro::Task<CloudKitRecord> preparePrivateShare(
        std::string token, VaultRemoteAccess access) const;
    // Admits the request's device with the role: a grant, a member and a receipt in the owner
    // state, the re-signed manifest and the recipient's share permission, committed together;
    // returns the ticket that answers the request. The same approval again writes nothing.
    QCoro::Task<CloudKitShareTicket> approveSharedDevice(CloudKitShareRequest request,
        ManagedVaultRole role, std::string token, VaultRemoteAccess access,
        const Clock& clock) const;
    // Removes the member's grants and participant entries and rotates the share key, with the
    // snapshot sealed again under the new key as the next revision, in one atomic commit. A
    // member not (or no longer) approved changes nothing.
    QCoro::Task<void> revokeSharedMember(
        CloudKitShareMember member, std::string token, VaultRemoteAccess access) const;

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

    // The share's title as its participants' systems show it.
    static constexpr std::string_view shareTitle = "Tallykeep Vault";
    // How often an owner operation reads, changes and writes again after a lost race.
    static constexpr int ownerAttempts = 3;

private:
    // commit, returning the saved records of the reply.
    static QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> commitSaved(
        std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database);
    // The owner's snapshot record; backupNotFound when it or its zone does not exist.
    static QCoro::Task<CloudKitRecord> ownerSnapshotRecord(
        CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);
    // The snapshot record of a shared zone through the shared database; deviceAccessDenied when
    // absent or unreadable for this user.
    static QCoro::Task<CloudKitRecord> sharedSnapshotRecord(
        CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);
    static QCoro::Task<CloudKitRecord> prepareAttempt(std::shared_ptr<CloudKitContainer> container,
        std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID snapshotID, OwnerCrypto owner,
        std::optional<std::string> pinned);
    static QCoro::Task<CloudKitShareTicket> approveAttempt(
        std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
        CloudKitRecordID snapshotID, Bytes seed, CloudKitShareRequest request,
        ManagedVaultRole role, std::optional<std::string> pinned, const Clock* clock);
    static QCoro::Task<void> revokeAttempt(std::shared_ptr<CloudKitContainer> container,
        std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID snapshotID, Bytes seed,
        CloudKitShareMember member, std::optional<std::string> pinned);

    // A checked snapshot record's revision and ciphertext, without a copy of the bytes.
    struct SnapshotView {
        std::uint64_t revision;
        ByteView ciphertext;
    };
    static SnapshotView checkedSnapshot(const CloudKitRecord& record);

    static QCoro::Task<std::optional<VaultSnapshot>> fetchAttempt(
        std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
        CloudKitRecordID recordID, std::string token, std::optional<Bytes> ownerSeed,
        std::optional<std::string> pinned);
    static QCoro::Task<void> createZone(
        CloudKitZoneID zone, std::shared_ptr<CloudKitDatabase> database);

    std::string m_identifier;
    std::shared_ptr<CloudKitService> m_cloudKit;
    std::optional<Bytes> m_ownerSeed;
};

} // namespace tallykeep
