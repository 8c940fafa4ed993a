// CloudKitOwnerAPI: the share, the owner state and the signed manifest created together, the
// approvals and revocations that change them in one atomic commit each, and the member list read
// from them.
#include "cloudkit/CloudKitOwnerAPI.h"

#include <algorithm>
#include <limits>

#include "cloudkit/CloudKitSharedSnapshot.h"
#include "cloudkit/RequestWindow.h"
#include "crypto/Ed25519.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "runtime/RetryOnLostRace.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {

using namespace CloudKitRecords;

namespace {

// Keeps three records of a vault's zone in step: the snapshot record with ciphertext and signed
// manifest, the owner record with the sealed state, and the share with its participants. The
// writing operations gather the account, the database and the owner's keys, then hand copies to an
// attempt method run through retryOnLostRace. Each attempt reads the records anew, verifies them,
// changes them in memory and commits them in one request. Approval runs preparePrivateShare first,
// because its attempt needs an existing share. The account is checked again around the writes,
// since it can change during any suspension.
constexpr std::size_t shareKeySize = 32;

[[noreturn]] void fail(VaultError::Case errorCase)
{
    throw VaultError(errorCase);
}

void setBytes(CloudKitRecord& record, std::string_view key, Bytes value)
{
    // Replaces the field or adds it; the record's other fields go back to the server as they were
    // read.
    record.fields.insert_or_assign(std::string(key), CloudKitValue(std::move(value)));
}

// The signed manifest as the snapshot record stores it.
Bytes signedManifestBytes(const CloudKitShareOwnerState& state)
{
    // Sign the same state that is sealed into the owner record. The two are written together, and
    // a manifest from another state would no longer match it.
    return bytesOf(
        Json::write(SignedCloudKitShareManifest::sign(state.manifest, state.signingKey).toJson()));
}

} // namespace

CloudKitOwnerAPI::CloudKitOwnerAPI(std::string identifier,
    std::shared_ptr<CloudKitService> cloudKit, std::optional<Bytes> ownerSeed)
    : m_identifier(std::move(identifier))
    , m_cloudKit(std::move(cloudKit))
    , m_ownerSeed(std::move(ownerSeed))
{
}

std::shared_ptr<CloudKitOwnerRemote> CloudKitOwnerAPI::withOwnerSeed(ByteView seed) const
{
    // The seed is copied out of the view, so the caller's buffer may go away. This object keeps
    // its own seed; the new one shares the identifier and the service.
    return std::make_shared<CloudKitOwnerAPI>(m_identifier, m_cloudKit, bytesOf(seed));
}

CloudKitSharePermission CloudKitOwnerAPI::permission(ManagedVaultRole role)
{
    // Write access is given to editors alone; any other role falls through to read-only.
    return role == ManagedVaultRole::editor ? CloudKitSharePermission::readWrite
                                            : CloudKitSharePermission::readOnly;
}

const CloudKitRecord& CloudKitOwnerAPI::privateShare(
    const CloudKitRecord& record, const CloudKitRecordID& root)
{
    // The share must belong to this vault: closed to the public, already carrying a URL, in the
    // root's zone, and made for one record instead of the whole zone. The result refers to the
    // argument, so it lives no longer than the record passed in.
    if (!record.isShare() || record.share->publicPermission != CloudKitSharePermission::none
        || !record.share->url || record.recordID.zoneID != root.zoneID
        || record.recordID.recordName == CloudKitRecord::zoneWideShareName) {
        fail(VaultError::Case::invalidVault);
    }
    return record;
}

QCoro::Task<std::optional<CloudKitRecord>> CloudKitOwnerAPI::updateParticipant(
    std::string iCloudAccount, ManagedVaultRole role, CloudKitRecord share,
    std::shared_ptr<CloudKitContainer> container)
{
    const CloudKitSharePermission wanted = permission(role);
    const auto& participants = share.share->participants;
    // An entry without a record name equals no account, so it is passed over.
    const auto existing = std::find_if(participants.begin(), participants.end(),
        [&iCloudAccount](const CloudKitShareParticipant& participant) {
            return participant.userRecordName == iCloudAccount;
        });
    if (existing != participants.end()) {
        if (existing->role == CloudKitShareRole::owner) {
            fail(VaultError::Case::invalidRecipient);
        }
        // An empty result tells approveAttempt to leave the share out of its commit.
        if (existing->permission == wanted) {
            co_return std::nullopt;
        }
        // Copied before the list is changed, because existing points into that list.
        CloudKitShareParticipant changed = *existing;
        changed.permission = wanted;
        share.share->addParticipant(changed);
        co_return std::optional<CloudKitRecord>(std::move(share));
    }
    CloudKitShareParticipant found = co_await container->shareParticipant(iCloudAccount);
    // The answer must be the very account asked for, or access would go to someone the request did
    // not name.
    if (found.userRecordName != iCloudAccount || found.role == CloudKitShareRole::owner) {
        fail(VaultError::Case::invalidRecipient);
    }
    found.permission = wanted;
    share.share->addParticipant(found);
    co_return std::optional<CloudKitRecord>(std::move(share));
}

QCoro::Task<CloudKitRecord> CloudKitOwnerAPI::ownerSnapshotRecord(
    CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database)
{
    std::optional<CloudKitRecord> record = co_await existingRecord(std::move(recordID), database);
    if (!record) {
        fail(VaultError::Case::backupNotFound);
    }
    co_return std::move(*record);
}

QCoro::Task<std::vector<CloudKitShareMember>> CloudKitOwnerAPI::approvedMembers(
    std::string token, VaultRemoteAccess access) const
{
    // Copied before the first suspension, so this object may be destroyed while the task waits.
    const std::optional<Bytes> ownerSeed = m_ownerSeed;
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    co_await checkAccount(pinned, container);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID snapshotID { std::string(snapshotRecordName), zoneID(token, access) };
    const OwnerCrypto owner = ownerCrypto(ownerSeed, token);
    const std::optional<CloudKitRecord> record = co_await existingRecord(snapshotID, database);
    if (!record) {
        fail(VaultError::Case::backupNotFound);
    }
    // Without a manifest the vault was not prepared for sharing: an empty list, not an error.
    if (!record->has(manifestKey)) {
        co_return std::vector<CloudKitShareMember> {};
    }
    const OwnerShareState shared = co_await verifiedOwnerState(*record, owner.seed, database);
    // The records were read across several suspensions; the list is handed out only after the
    // account is checked once more.
    co_await checkAccount(pinned, container);
    co_return shared.state.approvedMembers();
}

QCoro::Task<CloudKitRecord> CloudKitOwnerAPI::preparePrivateShare(
    std::string token, VaultRemoteAccess access) const
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID snapshotID { std::string(snapshotRecordName), zoneID(token, access) };
    const OwnerCrypto owner = ownerCrypto(m_ownerSeed, token);
    const std::optional<std::string> pinned = access.providerAccountID;
    // The lambda captures ids and keys, not records, so a repeated attempt starts from what the
    // server holds then.
    auto preparing = retryOnLostRace(ownerAttempts,
        [=] { return prepareAttempt(container, database, snapshotID, owner, pinned); });
    co_return co_await std::move(preparing);
}

QCoro::Task<CloudKitRecord> CloudKitOwnerAPI::prepareAttempt(
    std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
    CloudKitRecordID snapshotID, OwnerCrypto owner, std::optional<std::string> pinned)
{
    co_await checkAccount(pinned, container);
    CloudKitRecord record = co_await ownerSnapshotRecord(snapshotID, database);
    // Taken before the fields of record are overwritten below; its revision is needed for opening
    // and for sealing again.
    const VaultSnapshot stored = snapshot(record);
    const std::string& vaultID = snapshotID.zoneID.zoneName;

    std::optional<CloudKitRecord> existingShare;
    if (record.shareReference) {
        CloudKitRecord fetched = co_await database->fetchRecord(*record.shareReference);
        existingShare = privateShare(fetched, snapshotID);
    }

    if (record.has(manifestKey)) {
        // Already prepared: verify, write nothing.
        if (!existingShare) {
            // A first preparation commits the manifest together with a share, so a manifest
            // without a share reference marks a broken vault.
            fail(VaultError::Case::invalidVault);
        }
        const OwnerShareState shared = co_await verifiedOwnerState(record, owner.seed, database);
        const CloudKitSharedSnapshot sealing { vaultID, shared.state.manifest.epoch,
            shared.state.key };
        // Opened only as a proof that the stored ciphertext fits the key and epoch of the owner
        // state; the document is dropped.
        static_cast<void>(sealing.open(stored.ciphertext, stored.revision));
        co_await checkAccount(pinned, container);
        co_return std::move(*existingShare);
    }

    // Until now the snapshot is sealed with the owner's own crypto. It is opened with that and
    // sealed below with the new share key, so participants can be given a key that is not the
    // owner's.
    const VaultDocument document = owner.crypto.open(stored.ciphertext, stored.revision);
    CloudKitShareOwnerState state;
    state.signingKey = Ed25519::generatePrivateKey();
    state.key = VaultCipher::randomBytes(shareKeySize);
    state.manifest = CloudKitShareManifest { vaultID, 1, 1, {} };

    CloudKitRecord ownerRecord = CloudKitRecord::make(std::string(ownerRecordType),
        CloudKitRecordID { std::string(ownerRecordName), snapshotID.zoneID });
    setBytes(ownerRecord, stateKey, state.seal(owner.seed));
    setBytes(record, manifestKey, signedManifestBytes(state));
    // The epoch must equal the one in the manifest, because later reads build this object from the
    // manifest. The revision stays: revision 5 is opened as 5 and sealed as 5, since the content
    // is the same.
    const CloudKitSharedSnapshot sealing { vaultID, 1, state.key };
    setBytes(record, ciphertextKey, sealing.seal(document, stored.revision));

    std::vector<CloudKitRecord> records { std::move(record), std::move(ownerRecord) };
    std::optional<CloudKitRecordID> newShareID;
    if (!existingShare) {
        // The snapshot record has been moved into the vector, so the share is made from the first
        // element; record itself is no longer usable here.
        CloudKitRecord share = CloudKitRecord::makeShare(records.front());
        share.share->publicPermission = CloudKitSharePermission::none;
        share.share->title = std::string(shareTitle);
        // Kept before the share is moved away; the saved copy is looked up by it after the commit.
        newShareID = share.recordID;
        records.push_back(std::move(share));
    }

    co_await checkAccount(pinned, container);
    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    try {
        results = co_await commitSaved(std::move(records), database);
    } catch (const CloudKitError& error) {
        // Another of the owner's computers shared the root first: read its share and verify it.
        if (error.code() == CloudKitError::Code::alreadyShared) {
            // Reported as a conflict so that another attempt can follow; that one finds the share
            // reference and takes the existing share.
            fail(VaultError::Case::syncConflict);
        }
        throw;
    }
    co_await checkAccount(pinned, container);
    // An existing share was not part of the commit, so the copy read at the start is returned.
    if (existingShare) {
        co_return std::move(*existingShare);
    }
    // The server's copy is needed, not the local one: a share gets its URL when it is saved, and
    // privateShare refuses a share without one.
    const CloudKitRecord& saved = std::get<CloudKitRecord>(results.at(*newShareID));
    co_return privateShare(saved, snapshotID);
}

QCoro::Task<CloudKitShareTicket> CloudKitOwnerAPI::approveSharedDevice(CloudKitShareRequest request,
    ManagedVaultRole role, std::string token, VaultRemoteAccess access, const Clock& clock) const
{
    request.validate();
    RequestWindow::check(request.createdAt, clock.now());
    // Refused before any request is sent: nobody is made a second owner, and the pinned account
    // cannot be approved as its own member.
    if (role == ManagedVaultRole::owner
        || (access.providerAccountID && request.iCloudAccount == *access.providerAccountID)) {
        fail(VaultError::Case::invalidRecipient);
    }

    // Nothing of this object is touched after the first suspension.
    const CloudKitOwnerAPI self(m_identifier, m_cloudKit, m_ownerSeed);
    // Only the address is kept, so the caller's clock must outlive the whole task.
    const Clock* const time = &clock;
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    co_await checkAccount(pinned, container);
    co_await self.preparePrivateShare(token, access);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID snapshotID { std::string(snapshotRecordName), zoneID(token, access) };
    const Bytes seed = ownerCrypto(self.ownerSeed(), token).seed;
    auto approving = retryOnLostRace(ownerAttempts, [=] {
        return approveAttempt(container, database, snapshotID, seed, request, role, pinned, time);
    });
    co_return co_await std::move(approving);
}

QCoro::Task<CloudKitShareTicket> CloudKitOwnerAPI::approveAttempt(
    std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
    CloudKitRecordID snapshotID, Bytes seed, CloudKitShareRequest request, ManagedVaultRole role,
    std::optional<std::string> pinned, const Clock* clock)
{
    CloudKitRecord record = co_await ownerSnapshotRecord(snapshotID, database);
    if (!record.shareReference) {
        fail(VaultError::Case::backupNotFound);
    }
    const CloudKitRecord fetchedShare = co_await database->fetchRecord(*record.shareReference);
    const CloudKitRecord& shareRecord = privateShare(fetchedShare, snapshotID);
    OwnerShareState shared = co_await verifiedOwnerState(record, seed, database);
    // approving returns a new state and leaves shared.state as read, which makes the comparison
    // below possible.
    const CloudKitShareOwnerState approved = shared.state.approving(request, role, clock->now());
    // Refers into fetchedShare, which stays intact: updateParticipant works on its own copy, so
    // the URL is still valid for the ticket.
    const std::optional<std::string>& url = shareRecord.share->url;
    if (!url || !CloudKitShareTicket::isShareURL(*url)) {
        fail(VaultError::Case::invalidVault);
    }

    // The same request approved the same way before: the ticket again, nothing written.
    if (approved != shared.state) {
        std::optional<CloudKitRecord> changedShare
            = co_await updateParticipant(request.iCloudAccount, role, shareRecord, container);
        setBytes(shared.record, stateKey, approved.seal(seed));
        setBytes(record, manifestKey, signedManifestBytes(approved));
        co_await checkAccount(pinned, container);
        // Two records, or three when the participant entry changed. The ciphertext and its
        // revision are untouched, as approval does not reseal the vault.
        std::vector<CloudKitRecord> records { std::move(record), std::move(shared.record) };
        if (changedShare) {
            records.push_back(std::move(*changedShare));
        }
        co_await commit(std::move(records), database);
    }
    co_await checkAccount(pinned, container);
    // Built from approved, so it carries the generation just stored, or the unchanged one when
    // nothing was written. The zone name is the vault id.
    co_return CloudKitShareTicket { *url, snapshotID.zoneID.zoneName,
        Ed25519::publicKey(approved.signingKey), approved.manifest.generation, request.id() };
}

QCoro::Task<void> CloudKitOwnerAPI::revokeSharedMember(
    CloudKitShareMember member, std::string token, VaultRemoteAccess access) const
{
    const std::optional<Bytes> ownerSeed = m_ownerSeed;
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    co_await checkAccount(pinned, container);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID snapshotID { std::string(snapshotRecordName), zoneID(token, access) };
    const Bytes seed = ownerCrypto(ownerSeed, token).seed;
    auto revoking = retryOnLostRace(ownerAttempts,
        [=] { return revokeAttempt(container, database, snapshotID, seed, member, pinned); });
    co_await std::move(revoking);
}

QCoro::Task<void> CloudKitOwnerAPI::revokeAttempt(std::shared_ptr<CloudKitContainer> container,
    std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID snapshotID, Bytes seed,
    CloudKitShareMember member, std::optional<std::string> pinned)
{
    CloudKitRecord record = co_await ownerSnapshotRecord(snapshotID, database);
    if (!record.shareReference) {
        fail(VaultError::Case::backupNotFound);
    }
    CloudKitRecord shareRecord = co_await database->fetchRecord(*record.shareReference);
    // Called for its checks alone; shareRecord itself is edited below.
    privateShare(shareRecord, snapshotID);
    OwnerShareState shared = co_await verifiedOwnerState(record, seed, database);
    const std::vector<CloudKitShareMember> members = shared.state.approvedMembers();
    // Revoking someone who is no longer a member succeeds without a write, so the call can be
    // repeated. The whole entry is compared, not just the account.
    if (std::find(members.begin(), members.end(), member) == members.end()) {
        co_return;
    }
    const VaultSnapshot stored = snapshot(record);
    // The next revision is stored as a signed 64-bit number. A stored maximum minus one still
    // passes and becomes the maximum; the maximum itself has no successor and is refused.
    if (stored.revision >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(VaultError::Case::invalidVault);
    }
    const CloudKitShareManifest& manifest = shared.state.manifest;
    // Opened with the key and epoch from before the revocation, since the stored ciphertext was
    // sealed with those.
    const VaultDocument document
        = CloudKitSharedSnapshot { manifest.vaultID, manifest.epoch, shared.state.key }.open(
            stored.ciphertext, stored.revision);
    const CloudKitShareOwnerState rotated = shared.state.revoking(member.iCloudAccount);
    const std::uint64_t next = stored.revision + 1;
    // Sealed for the next revision: a snapshot read at 41 is opened as 41 and sealed as 42. The
    // revision field must get the same number, because readers open the ciphertext with the
    // revision stored beside it.
    Bytes resealed
        = CloudKitSharedSnapshot { rotated.manifest.vaultID, rotated.manifest.epoch, rotated.key }
              .seal(document, next);

    // The owner's own entry stays, whatever its name.
    std::erase_if(
        shareRecord.share->participants, [&member](const CloudKitShareParticipant& entry) {
            return entry.role != CloudKitShareRole::owner && entry.userRecordName
                && *entry.userRecordName == member.iCloudAccount;
        });
    setBytes(shared.record, stateKey, rotated.seal(seed));
    setBytes(record, manifestKey, signedManifestBytes(rotated));
    record.fields.insert_or_assign(
        std::string(revisionKey), CloudKitValue(static_cast<std::int64_t>(next)));
    setBytes(record, ciphertextKey, std::move(resealed));
    co_await checkAccount(pinned, container);
    // All three go in one request: the member's share entry, the owner state and the resealed
    // snapshot change together or not at all.
    std::vector<CloudKitRecord> records { std::move(record), std::move(shared.record),
        std::move(shareRecord) };
    co_await commit(std::move(records), database);
    // This check follows the commit, so an error from it does not mean that the revocation was
    // undone.
    co_await checkAccount(pinned, container);
}

} // namespace tallykeep
