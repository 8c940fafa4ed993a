// CloudKitRecords: the account pinning, the zone name, the record checks, the owner's verified
// share state and the atomic commit with its mapping of a lost race to syncConflict.
#include "cloudkit/CloudKitRecords.h"

#include <algorithm>

#include "common/Hex.h"
#include "crypto/SHA256.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep::CloudKitRecords {
namespace {

[[noreturn]] void fail(VaultError::Case errorCase)
{
    throw VaultError(errorCase);
}

bool hasCode(const CloudKitError& error, CloudKitError::Code code)
{
    return error.code() == code;
}

} // namespace

QCoro::Task<std::string> currentAccountID(std::shared_ptr<CloudKitContainer> container)
{
    // The status comes first, so a signed-out or restricted account is reported as
    // iCloudUnavailable before its user name is asked for.
    const CloudKitAccountStatus status = co_await container->accountStatus();
    if (status != CloudKitAccountStatus::available) {
        fail(VaultError::Case::iCloudUnavailable);
    }
    std::string name = co_await container->userRecordName();
    co_return name;
}

QCoro::Task<void> checkAccount(std::optional<std::string> expected,
    std::shared_ptr<CloudKitContainer> container, CancellationToken cancellation)
{
    const std::string current = co_await currentAccountID(container);
    // An absent expected account fails like a different one, so access without a pinned account
    // cannot pass.
    if (!expected || *expected != current) {
        fail(VaultError::Case::wrongICloudAccount);
    }
    // Tested after the account calls, so a cancellation that arrived while they were pending stops
    // the caller here.
    cancellation.throwIfCancelled();
}

CloudKitZoneID zoneID(std::string_view token, const VaultRemoteAccess& access)
{
    if (!access.uid || access.uid->empty() || !access.providerAccountID
        || access.providerAccountID->empty()) {
        fail(VaultError::Case::signInRequired);
    }
    // Writing the parts as a JSON array keeps their boundaries: "ab" and "c" give a different text
    // from "a" and "bc", which plain joining would not.
    const std::string names = Json::write(nlohmann::json::array(
        { zoneLabel, *access.uid, *access.providerAccountID, std::string(token) }));
    // The digest gives 64 hex digits, so the same accounts and token lead to the same 70-character
    // zone name, without showing those values in it.
    return CloudKitZoneID { "vault-" + Hex::encode(SHA256::digest(viewOf(names))),
        std::string(CloudKitZoneID::currentUserDefaultName) };
}

QCoro::Task<std::optional<CloudKitRecord>> existingRecord(
    CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database)
{
    std::optional<CloudKitRecord> record;
    try {
        record = co_await database->fetchRecord(std::move(recordID));
    } catch (const CloudKitError& error) {
        // Both codes mean there is nothing to read, and record stays empty; other failures are
        // rethrown so that they are not mistaken for absence.
        if (!hasCode(error, CloudKitError::Code::unknownItem)
            && !hasCode(error, CloudKitError::Code::zoneNotFound)) {
            throw;
        }
    }
    co_return record;
}

SnapshotView checkedSnapshot(const CloudKitRecord& record)
{
    if (record.recordType != snapshotRecordType) {
        fail(VaultError::Case::invalidVault);
    }
    const std::optional<std::int64_t> revision = record.number(revisionKey);
    // Zero and negative revisions are refused before the cast below, which would turn -1 into a
    // huge unsigned number.
    if (!revision || *revision < 1) {
        fail(VaultError::Case::invalidVault);
    }
    const Bytes* ciphertext = record.bytes(ciphertextKey);
    if (!ciphertext || ciphertext->size() < minimumCiphertextSize
        || ciphertext->size() > maximumCiphertextSize) {
        fail(VaultError::Case::invalidVault);
    }
    return SnapshotView { static_cast<std::uint64_t>(*revision), *ciphertext };
}

VaultSnapshot snapshot(const CloudKitRecord& record)
{
    const SnapshotView view = checkedSnapshot(record);
    return VaultSnapshot { view.revision, bytesOf(view.ciphertext) };
}

// The result refers into the record, so the record must outlive it. A manifest of exactly the
// maximum size is still accepted.
const Bytes& manifestBytes(const CloudKitRecord& record)
{
    const Bytes* manifest = record.bytes(manifestKey);
    if (!manifest || manifest->size() > maximumManifestSize) {
        fail(VaultError::Case::invalidVault);
    }
    return *manifest;
}

SignedCloudKitShareManifest signedManifest(const CloudKitRecord& record)
{
    return Json::decode<SignedCloudKitShareManifest>(
        textOf(manifestBytes(record)), maximumManifestSize);
}

QCoro::Task<OwnerShareState> verifiedOwnerState(
    CloudKitRecord snapshotRecord, Bytes seed, std::shared_ptr<CloudKitDatabase> database)
{
    const CloudKitZoneID zone = snapshotRecord.recordID.zoneID;
    CloudKitRecordID ownerID { std::string(ownerRecordName), zone };
    // Fetched directly and not through existingRecord, so a missing owner record surfaces as a
    // CloudKitError instead of an empty result.
    CloudKitRecord owner = co_await database->fetchRecord(std::move(ownerID));
    const Bytes* sealedState = owner.bytes(stateKey);
    // The owner state must stand alone: CloudKit shares a record along with its parent's
    // hierarchy, so a parent or share link could expose it to participants.
    if (owner.recordType != ownerRecordType || owner.parent || owner.shareReference
        || owner.isShare() || !sealedState) {
        fail(VaultError::Case::invalidVault);
    }
    CloudKitShareOwnerState state
        = CloudKitShareOwnerState::open(*sealedState, seed, zone.zoneName);
    // Opening proves the state belongs to this seed and zone; this step also holds it against the
    // manifest in the snapshot record, so the two records must agree.
    state.verify(signedManifest(snapshotRecord), zone.zoneName);
    co_return OwnerShareState { std::move(owner), std::move(state) };
}

OwnerCrypto ownerCrypto(const std::optional<Bytes>& ownerSeed, std::string_view token)
{
    if (!ownerSeed) {
        fail(VaultError::Case::deviceAccessDenied);
    }
    // The token is derived again from the seed and compared, so a seed belonging to another vault
    // is refused before it is used.
    VaultCrypto crypto(*ownerSeed, VaultDestination::cloudKit);
    if (crypto.token() != token) {
        fail(VaultError::Case::deviceAccessDenied);
    }
    return OwnerCrypto { *ownerSeed, std::move(crypto) };
}

bool isRecordConflict(const CloudKitError& error, const CloudKitRecordID& recordID)
{
    if (hasCode(error, CloudKitError::Code::serverRecordChanged)) {
        return true;
    }
    // A partial failure carries its errors by record, so a conflict may appear only under this
    // record's ID while the outer code says something else.
    const auto& items = error.partialErrorsByItemID();
    const auto item = items.find(recordID);
    return item != items.end() && hasCode(item->second, CloudKitError::Code::serverRecordChanged);
}

// Rethrows to learn the stored exception's type; one that is not a CloudKitError counts as no
// conflict.
bool isRecordConflict(std::exception_ptr error, const CloudKitRecordID& recordID)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const CloudKitError& cloudKitError) {
        return isRecordConflict(cloudKitError, recordID);
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> commit(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database)
{
    co_await commitSaved(std::move(records), std::move(database));
}

QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> commitSaved(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database)
{
    const auto conflictOnAny = [&records](const CloudKitError& error) {
        return std::any_of(records.begin(), records.end(), [&error](const CloudKitRecord& record) {
            return isRecordConflict(error, record.recordID);
        });
    };

    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    try {
        // Passed without moving, because the conflict test and both loops below still need the
        // records.
        results = co_await database->modifyRecords(records);
    } catch (const CloudKitError& error) {
        if (conflictOnAny(error)) {
            fail(VaultError::Case::syncConflict);
        }
        throw;
    }

    // In an atomic request the records that did not conflict themselves report that the batch
    // failed, whatever their order: a lost race anywhere must reach the caller as a conflict, so
    // that it reads again and retries.
    for (const CloudKitRecord& record : records) {
        const auto result = results.find(record.recordID);
        // A missing result is left to the second loop, so that a conflict on a later record still
        // takes precedence over syncUnavailable.
        if (result == results.end()) {
            continue;
        }
        if (const auto* error = std::get_if<CloudKitError>(&result->second);
            error && conflictOnAny(*error)) {
            fail(VaultError::Case::syncConflict);
        }
    }
    // batchRequestFailed only says that another record spoiled the batch, so it is held back while
    // the loop looks for the cause. If the first record reports it and the second
    // permissionFailure, the second error is thrown.
    const CloudKitError* batchFailure = nullptr;
    for (const CloudKitRecord& record : records) {
        const auto result = results.find(record.recordID);
        if (result == results.end()) {
            // Without an answer for a record its save cannot be confirmed, so success is not
            // reported.
            fail(VaultError::Case::syncUnavailable);
        }
        if (const auto* error = std::get_if<CloudKitError>(&result->second)) {
            if (!hasCode(*error, CloudKitError::Code::batchRequestFailed)) {
                throw *error;
            }
            if (!batchFailure) {
                batchFailure = error;
            }
        }
    }
    // Reached when no record named a more specific cause; the first batch failure is then thrown.
    if (batchFailure) {
        throw *batchFailure;
    }
    co_return results;
}

} // namespace tallykeep::CloudKitRecords
