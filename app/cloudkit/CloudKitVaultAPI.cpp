// CloudKitVaultAPI: the vault's snapshot in the private cloud database, read and written in the
// owner's private form also once the vault is shared.
#include "cloudkit/CloudKitVaultAPI.h"

#include <algorithm>
#include <limits>

#include "cloudkit/CloudKitSharedSnapshot.h"
#include "errors/VaultError.h"
#include "runtime/RetryOnLostRace.h"
#include "vault/VaultDocument.h"

namespace tallykeep {

using namespace CloudKitRecords;

namespace {

// fetch reads again when the owner's share state and the manifest were caught on either side of
// another writer's commit.
constexpr int fetchAttempts = 3;
// The caller seals for expected + 1, which must still read as a positive signed number.
constexpr std::uint64_t maximumExpectedRevision
    = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 1;

[[noreturn]] void fail(VaultError::Case errorCase)
{
    throw VaultError(errorCase);
}

} // namespace

CloudKitVaultAPI::CloudKitVaultAPI(std::string identifier,
    std::shared_ptr<CloudKitService> cloudKit, std::optional<Bytes> ownerSeed)
    : m_identifier(std::move(identifier))
    , m_cloudKit(std::move(cloudKit))
    , m_ownerSeed(std::move(ownerSeed))
{
}

// Returns a second remote over the same container identifier and cloud service that can open
// shared vaults; this object keeps the seed it had.
std::shared_ptr<VaultRemote> CloudKitVaultAPI::withOwnerSeed(ByteView seed) const
{
    return std::make_shared<CloudKitVaultAPI>(m_identifier, m_cloudKit, bytesOf(seed));
}

QCoro::Task<std::optional<std::string>> CloudKitVaultAPI::providerAccountID()
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    std::string name = co_await currentAccountID(container);
    co_return std::optional<std::string>(std::move(name));
}

// The work is done by fetchAttempt; this method only gathers what an attempt needs. Those values
// are copied into locals and fetchAttempt is static, so a later attempt reads nothing from this
// object.
QCoro::Task<std::optional<VaultSnapshot>> CloudKitVaultAPI::fetch(
    std::string token, VaultRemoteAccess access)
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID recordID { std::string(snapshotRecordName), zoneID(token, access) };
    const std::optional<Bytes> seed = m_ownerSeed;
    const std::optional<std::string> pinned = access.providerAccountID;
    // The lambda starts a whole new attempt, so a retry reads the snapshot record again as well as
    // the owner record. Reading only the owner record again would leave it beside the old
    // manifest.
    auto fetching = retryOnLostRace(fetchAttempts,
        [=] { return fetchAttempt(container, database, recordID, token, seed, pinned); });
    co_return co_await std::move(fetching);
}

// One reading pass with three outcomes: no record gives nullopt, a private vault gives the stored
// bytes, and a shared vault is opened with the share key and sealed again with the owner's keys.
QCoro::Task<std::optional<VaultSnapshot>> CloudKitVaultAPI::fetchAttempt(
    std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
    CloudKitRecordID recordID, std::string token, std::optional<Bytes> ownerSeed,
    std::optional<std::string> pinned)
{
    // The signed-in user can change during any await. The account is therefore checked here and
    // again before each return, so that nothing read under another user is handed on.
    co_await checkAccount(pinned, container);
    const std::optional<CloudKitRecord> record = co_await existingRecord(recordID, database);
    if (!record) {
        // Without this check, a switch of account during the read could pass for a vault that has
        // never been uploaded.
        co_await checkAccount(pinned, container);
        co_return std::nullopt;
    }
    VaultSnapshot stored = snapshot(*record);
    // The manifest field alone marks a vault as shared; this is decided from the record just read,
    // not from the seed this object holds.
    if (!record->has(manifestKey)) {
        co_await checkAccount(pinned, container);
        co_return std::optional<VaultSnapshot>(std::move(stored));
    }
    // A shared vault: its snapshot is sealed under the share key, and the owner's sync wants it
    // sealed as a private one.
    const OwnerCrypto owner = ownerCrypto(ownerSeed, token);
    // A manifest of another generation surfaces here as syncConflict, the lost race that fetch
    // answers with another attempt.
    const OwnerShareState shared = co_await verifiedOwnerState(*record, owner.seed, database);
    const CloudKitSharedSnapshot sharedSnapshot { recordID.zoneID.zoneName,
        shared.state.manifest.epoch, shared.state.key };
    const VaultDocument document = sharedSnapshot.open(stored.ciphertext, stored.revision);
    // The revision goes into the seal and is returned beside it, so both must be the stored
    // number: a shared vault at revision 7 comes back as revision 7, sealed for 7.
    VaultSnapshot resealed { stored.revision, owner.crypto.seal(document, stored.revision) };
    co_await checkAccount(pinned, container);
    co_return std::optional<VaultSnapshot>(std::move(resealed));
}

QCoro::Task<void> CloudKitVaultAPI::createZone(
    CloudKitZoneID zone, std::shared_ptr<CloudKitDatabase> database)
{
    std::vector<CloudKitZoneID> zones { zone };
    const auto results = co_await database->saveZones(std::move(zones));
    const auto result = results.find(zone);
    if (result == results.end()) {
        fail(VaultError::Case::syncUnavailable);
    }
    // The mapped value is the zone's error and is empty on success. A reply without the zone was
    // handled above, because silence does not prove that the zone exists.
    if (result->second) {
        throw *result->second;
    }
}

// Writes only over the revision the caller last saw. With expected 4, the record must hold 4, is
// written as 5, and 5 is returned; with expected 0 and no record, the zone and the record are
// created at revision 1.
QCoro::Task<std::uint64_t> CloudKitVaultAPI::save(
    Bytes ciphertext, std::uint64_t expected, std::string token, VaultRemoteAccess access)
{
    // The largest value let through is 9223372036854775806, which makes next 9223372036854775807,
    // the top of the signed range. One more would turn negative in the cast that stores the
    // revision.
    if (expected > maximumExpectedRevision) {
        fail(VaultError::Case::invalidVault);
    }
    // A box shorter than its nonce and tag is damaged, not too large.
    if (ciphertext.size() < minimumCiphertextSize) {
        fail(VaultError::Case::invalidVault);
    }
    // Both limits are inclusive, so 28 and 524288 bytes pass. The sizes are tested before any
    // request is made.
    if (ciphertext.size() > maximumCiphertextSize) {
        fail(VaultError::Case::backupTooLarge);
    }
    const std::uint64_t next = expected + 1;
    const std::optional<std::string> pinned = access.providerAccountID;
    const std::optional<Bytes> seed = m_ownerSeed;
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    co_await checkAccount(pinned, container);

    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID recordID { std::string(snapshotRecordName), zoneID(token, access) };
    std::optional<CloudKitRecord> record = co_await existingRecord(recordID, database);
    if (!record) {
        // The caller knows a revision but the record is gone. Creating it anew would silently undo
        // a deletion, so the caller is told of a conflict instead.
        if (expected != 0) {
            fail(VaultError::Case::syncConflict);
        }
        co_await checkAccount(pinned, container);
        // A missing record may also mean a missing zone, and a record cannot be saved into a zone
        // that does not exist, so the zone comes first.
        co_await createZone(recordID.zoneID, database);
        record = CloudKitRecord::make(std::string(snapshotRecordType), recordID);
    } else if (checkedSnapshot(*record).revision != expected) {
        // Another writer got in between the caller's fetch and this save; going on would overwrite
        // that change.
        fail(VaultError::Case::syncConflict);
    }

    Bytes written = std::move(ciphertext);
    if (record->has(manifestKey)) {
        // A shared vault: the document the caller sealed is sealed again under the share key;
        // the manifest and every other field stay as they were read.
        const OwnerCrypto owner = ownerCrypto(seed, token);
        // The caller sealed for the revision about to be written, so the box opens with next and
        // not with the stored revision.
        const VaultDocument document = owner.crypto.open(written, next);
        // Here a manifest of another generation reaches the caller as syncConflict, since save
        // does not read again.
        const OwnerShareState shared = co_await verifiedOwnerState(*record, owner.seed, database);
        const CloudKitSharedSnapshot sharedSnapshot { recordID.zoneID.zoneName,
            shared.state.manifest.epoch, shared.state.key };
        written = sharedSnapshot.seal(document, next);
    }
    // The fields are replaced on the record as it was read, not on a fresh one, so that the server
    // can notice a change made since the read.
    record->fields.insert_or_assign(
        std::string(revisionKey), CloudKitValue(static_cast<std::int64_t>(next)));
    // The bytes are not moved away here, because the reply is compared with them after the save.
    record->fields.insert_or_assign(std::string(ciphertextKey), CloudKitValue(written));

    co_await checkAccount(pinned, container);
    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    try {
        std::vector<CloudKitRecord> saving;
        saving.push_back(std::move(*record));
        results = co_await database->modifyRecords(std::move(saving));
    } catch (const CloudKitError& error) {
        // A lost race can arrive in two ways, thrown for the request as here or as this record's
        // own result below. Both must become syncConflict.
        if (isRecordConflict(error, recordID)) {
            fail(VaultError::Case::syncConflict);
        }
        throw;
    }
    const auto result = results.find(recordID);
    if (result == results.end()) {
        fail(VaultError::Case::syncUnavailable);
    }
    if (const auto* error = std::get_if<CloudKitError>(&result->second)) {
        if (isRecordConflict(*error, recordID)) {
            fail(VaultError::Case::syncConflict);
        }
        throw *error;
    }
    // The save counts only if the server returns the revision and the very bytes that were sent.
    const SnapshotView saved = checkedSnapshot(std::get<CloudKitRecord>(result->second));
    if (saved.revision != next || !std::ranges::equal(saved.ciphertext, written)) {
        fail(VaultError::Case::invalidVault);
    }
    // If the user changed during the save, the caller gets an error instead of a revision,
    // although the record has been written.
    co_await checkAccount(pinned, container);
    co_return next;
}

} // namespace tallykeep
