// CloudKitParticipantAPI: reading and writing the owner's snapshot through the shared database,
// and accepting the share a ticket answers a request with.
#include "cloudkit/CloudKitParticipantAPI.h"

#include <limits>

#include "cloudkit/CloudKitRecords.h"
#include "cloudkit/CloudKitSharedSnapshot.h"
#include "cloudkit/RequestWindow.h"
#include "errors/VaultError.h"
#include "runtime/Clock.h"
#include "vault/VaultDocument.h"

namespace tallykeep {

using namespace CloudKitRecords;

namespace {

// A participant writes expected + 1, which must still read as a positive signed number.
constexpr std::uint64_t maximumSharedExpected
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 1;

// Declared noreturn, so code after a failed check may rely on the condition having held.
[[noreturn]] void fail(VaultError::Case errorCase)
{
    throw VaultError(errorCase);
}

// What one read of a shared snapshot proved: the verified manifest, this device's grant, and the
// snapshot it opens.
struct SharedOpening {
    CloudKitShareManifest manifest;
    // Role and share key come from the verified manifest, so saveShared decides on write access
    // from this and not from the role in the caller's binding.
    CloudKitShareManifest::GrantedKey granted;
    std::uint64_t revision = 0;
    VaultDocument document;
};

// The steps build on one another: verify() checks the manifest against the owner's key, the vault
// ID and the minimum generation, key() picks this device's grant from it, and the manifest's epoch
// with the granted key opens the ciphertext. A step that throws leaves the caller with no partial
// result. requestID is none for an ordinary read or write and the ticket's request when a share is
// being accepted.
SharedOpening openShared(const CloudKitRecord& record, const std::string& vaultID,
    ByteView ownerPublicKey, std::uint64_t minimumGeneration, const ManagedDevice& device,
    const VaultRemoteAccess& access, const std::optional<Bytes>& requestID)
{
    SharedOpening opening;
    opening.manifest = signedManifest(record).verify(ownerPublicKey, vaultID, minimumGeneration);
    opening.granted = opening.manifest.key(device, access.uid, access.providerAccountID, requestID);
    const VaultSnapshot stored = snapshot(record);
    opening.revision = stored.revision;
    // saveShared seals with these same three values, so its write stays readable under the
    // manifest that remains in the record.
    const CloudKitSharedSnapshot sealing { vaultID, opening.manifest.epoch, opening.granted.key };
    opening.document = sealing.open(stored.ciphertext, stored.revision);
    return opening;
}

// Moves the binding on to what was just proved. A binding at generation 4 read against a manifest
// at 6 comes back with 6, and passing it to the next call makes 6 the minimum there.
CloudKitSharedBinding boundTo(const CloudKitSharedBinding& binding, const SharedOpening& opening)
{
    CloudKitSharedBinding next = binding;
    next.generation = opening.manifest.generation;
    next.role = opening.granted.role;
    return next;
}

} // namespace

CloudKitParticipantAPI::CloudKitParticipantAPI(
    std::string identifier, std::shared_ptr<CloudKitService> cloudKit)
    : m_identifier(std::move(identifier))
    , m_cloudKit(std::move(cloudKit))
{
}

QCoro::Task<CloudKitRecord> CloudKitParticipantAPI::sharedSnapshotRecord(
    CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database)
{
    std::optional<CloudKitRecord> record;
    try {
        record = co_await existingRecord(std::move(recordID), database);
    } catch (const CloudKitError& error) {
        // A refused read leaves record empty and falls into the check below, so it ends exactly
        // like a missing record or zone. Other errors, such as network failures, pass on
        // unchanged.
        if (error.code() != CloudKitError::Code::permissionFailure) {
            throw;
        }
    }
    if (!record) {
        fail(VaultError::Case::deviceAccessDenied);
    }
    co_return std::move(*record);
}

QCoro::Task<CloudKitSharedRevision> CloudKitParticipantAPI::fetchShared(
    CloudKitSharedBinding binding, ManagedDevice device, VaultRemoteAccess access) const
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    // The signed-in account can change while the coroutine is suspended, so it is compared before
    // the fetch and again before the opened document is handed out.
    co_await checkAccount(pinned, container);
    // In the shared database the zone is named by its owner's record name; the placeholder for the
    // signed-in user would point at the wrong zone.
    const CloudKitRecordID recordID { std::string(snapshotRecordName),
        CloudKitZoneID { binding.vaultID, binding.ownerRecordName } };
    const CloudKitRecord record
        = co_await sharedSnapshotRecord(recordID, container->sharedCloudDatabase());
    SharedOpening opening = openShared(record, binding.vaultID, binding.ownerPublicKey,
        binding.generation, device, access, std::nullopt);
    co_await checkAccount(pinned, container);
    co_return CloudKitSharedRevision { boundTo(binding, opening), opening.revision,
        std::move(opening.document) };
}

// Reads and opens the current snapshot first, then checks role, revision and generation, and
// finally replaces two fields of the record it fetched.
QCoro::Task<std::uint64_t> CloudKitParticipantAPI::saveShared(VaultDocument document,
    std::uint64_t expected, CloudKitSharedBinding binding, ManagedDevice device,
    VaultRemoteAccess access) const
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    co_await checkAccount(pinned, container);
    const std::shared_ptr<CloudKitDatabase> database = container->sharedCloudDatabase();
    const CloudKitRecordID recordID { std::string(snapshotRecordName),
        CloudKitZoneID { binding.vaultID, binding.ownerRecordName } };
    CloudKitRecord record = co_await sharedSnapshotRecord(recordID, database);
    // The current snapshot must open with the current key before this device may replace it.
    const SharedOpening opening = openShared(record, binding.vaultID, binding.ownerPublicKey,
        binding.generation, device, access, std::nullopt);
    if (opening.granted.role != ManagedVaultRole::editor) {
        fail(VaultError::Case::readOnlyVault);
    }
    // After any change of grants or keys the caller must read again before it may write.
    if (expected > maximumSharedExpected || opening.revision != expected
        || binding.generation != opening.manifest.generation) {
        // Expected 7 against a stored revision of 8 stops here, and so does a binding at
        // generation 3 against a manifest at 4, even when the revision still matches.
        fail(VaultError::Case::syncConflict);
    }
    // With expected 7 the document goes out as revision 8. The number stored in the record and the
    // one given to seal() must be the same, because openShared passes the stored revision to
    // open().
    const std::uint64_t next = expected + 1;
    const CloudKitSharedSnapshot sealing { binding.vaultID, opening.manifest.epoch,
        opening.granted.key };
    // Editing the fetched record keeps its manifest and its change tag. A write that lands between
    // the fetch and the commit therefore makes the commit fail with syncConflict instead of being
    // overwritten.
    record.fields.insert_or_assign(
        std::string(revisionKey), CloudKitValue(static_cast<std::int64_t>(next)));
    record.fields.insert_or_assign(
        std::string(ciphertextKey), CloudKitValue(sealing.seal(document, next)));
    // Last check before something is written: the account may have been switched while the record
    // was being fetched.
    co_await checkAccount(pinned, container);
    std::vector<CloudKitRecord> records;
    records.push_back(std::move(record));
    co_await commit(std::move(records), database);
    // The commit has already gone through here, so an exception from saveShared does not prove
    // that nothing was written.
    co_await checkAccount(pinned, container);
    co_return next;
}

QCoro::Task<CloudKitSharedRevision> CloudKitParticipantAPI::acceptSharedVault(
    CloudKitShareTicket ticket, CloudKitShareRequest request, ManagedDevice device,
    VaultRemoteAccess access, const Clock& clock) const
{
    // Everything that can be checked here is, before the network is touched.
    request.validate();
    RequestWindow::check(request.createdAt, clock.now());
    // Ties the ticket to the request, and the request to this app account, iCloud account and
    // device key. The optionals are tested before they are dereferenced, so the order of the
    // operands matters.
    if (ticket.requestID != request.id() || !access.uid || request.appAccount != *access.uid
        || !access.providerAccountID || request.iCloudAccount != *access.providerAccountID
        || device.publicKey() != request.publicKey
        || !CloudKitShareTicket::isShareURL(ticket.url)) {
        fail(VaultError::Case::invalidInvite);
    }

    const std::string identifier = m_identifier;
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(identifier);
    const std::optional<std::string> pinned = access.providerAccountID;
    co_await checkAccount(pinned, container);
    CloudKitShareMetadata metadata = co_await container->shareMetadata(ticket.url);
    const CloudKitRecordID& root = metadata.hierarchicalRootRecordID;
    // The metadata was looked up from the ticket's URL, so it must agree with the rest of the
    // ticket: this container, a share without public access, the snapshot record as root and the
    // ticket's vault ID as zone name. The current-user placeholder as zone owner would mean the
    // user's own vault and is refused.
    if (metadata.containerIdentifier != identifier || !metadata.share.share
        || metadata.share.share->publicPermission != CloudKitSharePermission::none
        || metadata.participantRole != CloudKitShareRole::privateUser
        || root.recordName != snapshotRecordName || root.zoneID.zoneName != ticket.vaultID
        || root.zoneID.ownerName == CloudKitZoneID::currentUserDefaultName) {
        fail(VaultError::Case::invalidInvite);
    }
    // Copied because root refers into metadata, which is moved away when the share is accepted
    // below.
    const std::string ownerRecordName = root.zoneID.ownerName;
    co_await checkAccount(pinned, container);
    switch (metadata.participantStatus) {
    case CloudKitShareAcceptance::pending:
        co_await container->accept(std::move(metadata));
        break;
    // A share already joined goes straight on to the read, so the call can be repeated after an
    // earlier one accepted the share but failed before opening the snapshot.
    case CloudKitShareAcceptance::accepted:
        break;
    default:
        fail(VaultError::Case::inviteUnavailable);
    }
    co_await checkAccount(pinned, container);

    const CloudKitRecordID recordID { std::string(snapshotRecordName),
        CloudKitZoneID { ticket.vaultID, ownerRecordName } };
    const CloudKitRecord record
        = co_await sharedSnapshotRecord(recordID, container->sharedCloudDatabase());
    // The ticket supplies the owner's key and the lowest generation to accept, and its request ID
    // narrows the grant to the one made for this request.
    SharedOpening opening = openShared(record, ticket.vaultID, ticket.ownerPublicKey,
        ticket.generation, device, access, ticket.requestID);
    co_await checkAccount(pinned, container);
    // Vault ID and owner key come from the ticket, generation and role from the verified manifest:
    // a ticket at generation 2 with a manifest at 5 gives a binding at 5.
    const CloudKitSharedBinding binding { ticket.vaultID, ownerRecordName, ticket.ownerPublicKey,
        opening.manifest.generation, opening.granted.role };
    co_return CloudKitSharedRevision { binding, opening.revision, std::move(opening.document) };
}

} // namespace tallykeep
