// CloudKitVaultAPI: the vault's snapshot in the private cloud database, the account pinning, the
// zone name, the record checks and the mapping of a lost race to syncConflict.
#include "cloudkit/CloudKitVaultAPI.h"

#include <algorithm>
#include <limits>

#include "cloudkit/CloudKitSharedSnapshot.h"
#include "common/Hex.h"
#include "crypto/SHA256.h"
#include "errors/VaultError.h"
#include "info/InfoDictionary.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {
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

bool hasCode(const CloudKitError& error, CloudKitError::Code code)
{
    return error.code() == code;
}

} // namespace

CloudKitVaultAPI::CloudKitVaultAPI(std::string identifier,
    std::shared_ptr<CloudKitService> cloudKit, std::optional<Bytes> ownerSeed)
    : m_identifier(std::move(identifier))
    , m_cloudKit(std::move(cloudKit))
    , m_ownerSeed(std::move(ownerSeed))
{
}

std::shared_ptr<CloudKitVaultAPI> CloudKitVaultAPI::configured(
    const InfoDictionary& info, std::shared_ptr<CloudKitService> cloudKit)
{
    const std::optional<std::string> identifier = info.text(InfoKey::cloudKitContainer);
    if (!identifier || !identifier->starts_with(containerPrefix)
        || identifier->size() <= containerPrefix.size() || !cloudKit) {
        return nullptr;
    }
    return std::make_shared<CloudKitVaultAPI>(*identifier, std::move(cloudKit));
}

std::shared_ptr<VaultRemote> CloudKitVaultAPI::withOwnerSeed(ByteView seed) const
{
    return std::make_shared<CloudKitVaultAPI>(m_identifier, m_cloudKit, bytesOf(seed));
}

QCoro::Task<std::string> CloudKitVaultAPI::currentAccountID(
    std::shared_ptr<CloudKitContainer> container)
{
    const CloudKitAccountStatus status = co_await container->accountStatus();
    if (status != CloudKitAccountStatus::available) {
        fail(VaultError::Case::iCloudUnavailable);
    }
    std::string name = co_await container->userRecordName();
    co_return name;
}

QCoro::Task<void> CloudKitVaultAPI::checkAccount(std::optional<std::string> expected,
    std::shared_ptr<CloudKitContainer> container, CancellationToken cancellation)
{
    const std::string current = co_await currentAccountID(container);
    if (!expected || *expected != current) {
        fail(VaultError::Case::wrongICloudAccount);
    }
    cancellation.throwIfCancelled();
}

CloudKitZoneID CloudKitVaultAPI::zoneID(std::string_view token, const VaultRemoteAccess& access)
{
    if (!access.uid || access.uid->empty() || !access.providerAccountID
        || access.providerAccountID->empty()) {
        fail(VaultError::Case::signInRequired);
    }
    const std::string names = Json::write(nlohmann::json::array(
        { zoneLabel, *access.uid, *access.providerAccountID, std::string(token) }));
    return CloudKitZoneID { "vault-" + Hex::encode(SHA256::digest(viewOf(names))),
        std::string(CloudKitZoneID::currentUserDefaultName) };
}

QCoro::Task<std::optional<CloudKitRecord>> CloudKitVaultAPI::existingRecord(
    CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database)
{
    std::optional<CloudKitRecord> record;
    try {
        record = co_await database->fetchRecord(std::move(recordID));
    } catch (const CloudKitError& error) {
        if (!hasCode(error, CloudKitError::Code::unknownItem)
            && !hasCode(error, CloudKitError::Code::zoneNotFound)) {
            throw;
        }
    }
    co_return record;
}

CloudKitVaultAPI::SnapshotView CloudKitVaultAPI::checkedSnapshot(const CloudKitRecord& record)
{
    if (record.recordType != snapshotRecordType) {
        fail(VaultError::Case::invalidVault);
    }
    const std::optional<std::int64_t> revision = record.number(revisionKey);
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

VaultSnapshot CloudKitVaultAPI::snapshot(const CloudKitRecord& record)
{
    const SnapshotView view = checkedSnapshot(record);
    return VaultSnapshot { view.revision, bytesOf(view.ciphertext) };
}

const Bytes& CloudKitVaultAPI::manifestBytes(const CloudKitRecord& record)
{
    const Bytes* manifest = record.bytes(manifestKey);
    if (!manifest || manifest->size() > maximumManifestSize) {
        fail(VaultError::Case::invalidVault);
    }
    return *manifest;
}

bool CloudKitVaultAPI::isRecordConflict(
    const CloudKitError& error, const CloudKitRecordID& recordID)
{
    if (hasCode(error, CloudKitError::Code::serverRecordChanged)) {
        return true;
    }
    const auto& items = error.partialErrorsByItemID();
    const auto item = items.find(recordID);
    return item != items.end() && hasCode(item->second, CloudKitError::Code::serverRecordChanged);
}

bool CloudKitVaultAPI::isRecordConflict(std::exception_ptr error, const CloudKitRecordID& recordID)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const CloudKitError& cloudKitError) {
        return isRecordConflict(cloudKitError, recordID);
    } catch (...) {
        return false;
    }
}

CloudKitVaultAPI::OwnerCrypto CloudKitVaultAPI::ownerCrypto(std::string_view token) const
{
    return ownerCrypto(m_ownerSeed, token);
}

CloudKitVaultAPI::OwnerCrypto CloudKitVaultAPI::ownerCrypto(
    const std::optional<Bytes>& ownerSeed, std::string_view token)
{
    if (!ownerSeed) {
        fail(VaultError::Case::deviceAccessDenied);
    }
    VaultCrypto crypto(*ownerSeed, VaultDestination::cloudKit);
    if (crypto.token() != token) {
        fail(VaultError::Case::deviceAccessDenied);
    }
    return OwnerCrypto { *ownerSeed, std::move(crypto) };
}

SignedCloudKitShareManifest CloudKitVaultAPI::signedManifest(const CloudKitRecord& record)
{
    return Json::decode<SignedCloudKitShareManifest>(
        textOf(manifestBytes(record)), maximumManifestSize);
}

QCoro::Task<CloudKitVaultAPI::OwnerShareState> CloudKitVaultAPI::verifiedOwnerState(
    CloudKitRecord snapshotRecord, Bytes seed, std::shared_ptr<CloudKitDatabase> database)
{
    const CloudKitZoneID zone = snapshotRecord.recordID.zoneID;
    CloudKitRecordID ownerID { std::string(ownerRecordName), zone };
    CloudKitRecord owner = co_await database->fetchRecord(std::move(ownerID));
    const Bytes* sealedState = owner.bytes(stateKey);
    if (owner.recordType != ownerRecordType || owner.parent || owner.shareReference
        || owner.isShare() || !sealedState) {
        fail(VaultError::Case::invalidVault);
    }
    CloudKitShareOwnerState state
        = CloudKitShareOwnerState::open(*sealedState, seed, zone.zoneName);
    state.verify(signedManifest(snapshotRecord), zone.zoneName);
    co_return OwnerShareState { std::move(owner), std::move(state) };
}

QCoro::Task<std::optional<std::string>> CloudKitVaultAPI::providerAccountID()
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    std::string name = co_await currentAccountID(container);
    co_return std::optional<std::string>(std::move(name));
}

QCoro::Task<std::optional<VaultSnapshot>> CloudKitVaultAPI::fetch(
    std::string token, VaultRemoteAccess access)
{
    const std::shared_ptr<CloudKitContainer> container = m_cloudKit->container(m_identifier);
    const std::shared_ptr<CloudKitDatabase> database = container->privateCloudDatabase();
    const CloudKitRecordID recordID { std::string(snapshotRecordName), zoneID(token, access) };
    const std::optional<Bytes> seed = m_ownerSeed;
    for (int attempt = 1;; ++attempt) {
        std::optional<VaultSnapshot> result;
        bool again = false;
        try {
            result = co_await fetchAttempt(
                container, database, recordID, token, seed, access.providerAccountID);
        } catch (const VaultError& error) {
            if (error.errorCase() != VaultError::Case::syncConflict || attempt == fetchAttempts) {
                throw;
            }
            again = true;
        }
        if (!again) {
            co_return result;
        }
    }
}

QCoro::Task<std::optional<VaultSnapshot>> CloudKitVaultAPI::fetchAttempt(
    std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
    CloudKitRecordID recordID, std::string token, std::optional<Bytes> ownerSeed,
    std::optional<std::string> pinned)
{
    co_await checkAccount(pinned, container);
    const std::optional<CloudKitRecord> record = co_await existingRecord(recordID, database);
    if (!record) {
        co_await checkAccount(pinned, container);
        co_return std::nullopt;
    }
    VaultSnapshot stored = snapshot(*record);
    if (!record->has(manifestKey)) {
        co_await checkAccount(pinned, container);
        co_return std::optional<VaultSnapshot>(std::move(stored));
    }
    // A shared vault: its snapshot is sealed under the share key, and the owner's sync wants it
    // sealed as a private one.
    const OwnerCrypto owner = ownerCrypto(ownerSeed, token);
    const OwnerShareState shared = co_await verifiedOwnerState(*record, owner.seed, database);
    const CloudKitSharedSnapshot sharedSnapshot { recordID.zoneID.zoneName,
        shared.state.manifest.epoch, shared.state.key };
    const VaultDocument document = sharedSnapshot.open(stored.ciphertext, stored.revision);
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
    if (result->second) {
        throw *result->second;
    }
}

QCoro::Task<std::uint64_t> CloudKitVaultAPI::save(
    Bytes ciphertext, std::uint64_t expected, std::string token, VaultRemoteAccess access)
{
    if (expected > maximumExpectedRevision) {
        fail(VaultError::Case::invalidVault);
    }
    // A box shorter than its nonce and tag is damaged, not too large.
    if (ciphertext.size() < minimumCiphertextSize) {
        fail(VaultError::Case::invalidVault);
    }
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
        if (expected != 0) {
            fail(VaultError::Case::syncConflict);
        }
        co_await checkAccount(pinned, container);
        co_await createZone(recordID.zoneID, database);
        record = CloudKitRecord::make(std::string(snapshotRecordType), recordID);
    } else if (checkedSnapshot(*record).revision != expected) {
        fail(VaultError::Case::syncConflict);
    }

    Bytes written = std::move(ciphertext);
    if (record->has(manifestKey)) {
        // A shared vault: the document the caller sealed is sealed again under the share key;
        // the manifest and every other field stay as they were read.
        const OwnerCrypto owner = ownerCrypto(seed, token);
        const VaultDocument document = owner.crypto.open(written, next);
        const OwnerShareState shared = co_await verifiedOwnerState(*record, owner.seed, database);
        const CloudKitSharedSnapshot sharedSnapshot { recordID.zoneID.zoneName,
            shared.state.manifest.epoch, shared.state.key };
        written = sharedSnapshot.seal(document, next);
    }
    record->fields.insert_or_assign(
        std::string(revisionKey), CloudKitValue(static_cast<std::int64_t>(next)));
    record->fields.insert_or_assign(std::string(ciphertextKey), CloudKitValue(written));

    co_await checkAccount(pinned, container);
    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    try {
        std::vector<CloudKitRecord> saving;
        saving.push_back(std::move(*record));
        results = co_await database->modifyRecords(std::move(saving));
    } catch (const CloudKitError& error) {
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
    const SnapshotView saved = checkedSnapshot(std::get<CloudKitRecord>(result->second));
    if (saved.revision != next || !std::ranges::equal(saved.ciphertext, written)) {
        fail(VaultError::Case::invalidVault);
    }
    co_await checkAccount(pinned, container);
    co_return next;
}

QCoro::Task<void> CloudKitVaultAPI::commit(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database)
{
    co_await commitSaved(std::move(records), std::move(database));
}

QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> CloudKitVaultAPI::commitSaved(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database)
{
    const auto conflictOnAny = [&records](const CloudKitError& error) {
        return std::any_of(records.begin(), records.end(), [&error](const CloudKitRecord& record) {
            return isRecordConflict(error, record.recordID);
        });
    };

    std::map<CloudKitRecordID, CloudKitRecordResult> results;
    try {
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
        if (result == results.end()) {
            continue;
        }
        if (const auto* error = std::get_if<CloudKitError>(&result->second);
            error && conflictOnAny(*error)) {
            fail(VaultError::Case::syncConflict);
        }
    }
    const CloudKitError* batchFailure = nullptr;
    for (const CloudKitRecord& record : records) {
        const auto result = results.find(record.recordID);
        if (result == results.end()) {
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
    if (batchFailure) {
        throw *batchFailure;
    }
    co_return results;
}

} // namespace tallykeep
