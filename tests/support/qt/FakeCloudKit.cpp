// FakeCloudKit: its container and private database.
#include "FakeCloudKit.h"

namespace tallykeep {
namespace {

// Serves the container and database interfaces from the public fields of one FakeCloudKit, which
// the handed-out objects hold by reference, so it must outlive them. Tests change those fields
// directly and the next call sees the change. A save goes to saveError first, then to a scripted
// reply, and only then to store(), which checks the whole batch before writing. Errors are thrown
// inside coroutines and so reach the caller through the task.
class FakeDatabase final : public CloudKitDatabase {
public:
    explicit FakeDatabase(FakeCloudKit& cloudKit)
        : m_cloudKit(cloudKit)
    {
    }

    Scope scope() const override { return Scope::privateDatabase; }

    QCoro::Task<CloudKitRecord> fetchRecord(CloudKitRecordID recordID) override
    {
        ++m_cloudKit.fetches;
        const auto record = m_cloudKit.records.find(recordID);
        if (record == m_cloudKit.records.end()) {
            // A missing record is reported as unknownItem only if its zone exists; otherwise the
            // zone itself is what is missing.
            throw CloudKitError(m_cloudKit.zones.contains(recordID.zoneID)
                    ? CloudKitError::Code::unknownItem
                    : CloudKitError::Code::zoneNotFound);
        }
        // An explicit copy, because co_return may move from an lvalue and would then gut the
        // stored record.
        co_return CloudKitRecord(record->second);
    }

    QCoro::Task<std::map<CloudKitZoneID, std::optional<CloudKitError>>> saveZones(
        std::vector<CloudKitZoneID> zones) override
    {
        std::map<CloudKitZoneID, std::optional<CloudKitError>> results;
        for (const CloudKitZoneID& zone : zones) {
            m_cloudKit.zones.insert(zone);
            // An empty optional means the zone was saved; saving one that already exists succeeds
            // too.
            results.emplace(zone, std::nullopt);
        }
        co_return results;
    }

    QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> modifyRecords(
        std::vector<CloudKitRecord> records) override
    {
        // Counted before the error check, so saves that throw are included.
        ++m_cloudKit.saves;
        if (m_cloudKit.saveError) {
            throw *m_cloudKit.saveError;
        }
        co_return m_cloudKit.reply ? m_cloudKit.reply(records) : m_cloudKit.store(records);
    }

private:
    FakeCloudKit& m_cloudKit;
};

class FakeContainer final : public CloudKitContainer {
public:
    FakeContainer(FakeCloudKit& cloudKit, std::string identifier)
        : m_cloudKit(cloudKit)
        , m_identifier(std::move(identifier))
    {
    }

    std::string containerIdentifier() const override { return m_identifier; }

    QCoro::Task<CloudKitAccountStatus> accountStatus() override
    {
        if (m_cloudKit.statusError) {
            throw *m_cloudKit.statusError;
        }
        co_return m_cloudKit.status;
    }

    QCoro::Task<std::string> userRecordName() override
    {
        ++m_cloudKit.userLookups;
        if (m_cloudKit.userError) {
            throw *m_cloudKit.userError;
        }
        co_return std::string(m_cloudKit.user);
    }

    std::shared_ptr<CloudKitDatabase> privateCloudDatabase() override
    {
        return std::make_shared<FakeDatabase>(m_cloudKit);
    }

    std::shared_ptr<CloudKitDatabase> sharedCloudDatabase() override
    {
        // Built on the same zones and records as the private database, so a record put through one
        // is visible through the other.
        return std::make_shared<FakeDatabase>(m_cloudKit);
    }

    QCoro::Task<CloudKitShareParticipant> shareParticipant(std::string userRecordName) override
    {
        co_return CloudKitShareParticipant { userRecordName, CloudKitShareRole::privateUser,
            CloudKitSharePermission::unknown, CloudKitShareAcceptance::unknown };
    }

    QCoro::Task<CloudKitShareMetadata> shareMetadata(std::string) override
    {
        throw CloudKitError(CloudKitError::Code::unknownItem);
        // Never reached, but a co_return makes this function a coroutine, which puts the exception
        // in the task instead of throwing it from the call.
        co_return CloudKitShareMetadata {};
    }

    QCoro::Task<void> accept(CloudKitShareMetadata) override
    {
        throw CloudKitError(CloudKitError::Code::unknownItem);
        co_return;
    }

private:
    FakeCloudKit& m_cloudKit;
    std::string m_identifier;
};

} // namespace

std::shared_ptr<CloudKitContainer> FakeCloudKit::container(const std::string& identifier)
{
    return std::make_shared<FakeContainer>(*this, identifier);
}

void FakeCloudKit::put(CloudKitRecord record)
{
    zones.insert(record.recordID.zoneID);
    // A record placed without a tag gets "1". A tag given by the test must be one std::stoi can
    // read, since store() counts on from it.
    record.changeTag = record.changeTag.value_or("1");
    records.insert_or_assign(record.recordID, std::move(record));
}

// Works in two passes: the first only looks for conflicts, the second writes. One refused record
// therefore leaves every stored record untouched.
FakeCloudKit::RecordResults FakeCloudKit::store(const std::vector<CloudKitRecord>& saving)
{
    RecordResults results;
    bool refused = false;
    for (const CloudKitRecord& record : saving) {
        const auto stored = records.find(record.recordID);
        // A new record must carry no tag, and an existing one must carry the stored tag. Example:
        // with "3" stored, a save tagged "3" passes, while "2" or no tag gives
        // serverRecordChanged.
        const bool unchanged = stored == records.end()
            ? !record.changeTag
            : record.changeTag == stored->second.changeTag;
        if (!zones.contains(record.recordID.zoneID)) {
            results.insert_or_assign(
                record.recordID, CloudKitError(CloudKitError::Code::zoneNotFound));
            refused = true;
        } else if (!unchanged) {
            results.insert_or_assign(
                record.recordID, CloudKitError(CloudKitError::Code::serverRecordChanged));
            refused = true;
        }
    }
    if (refused) {
        for (const CloudKitRecord& record : saving) {
            // emplace keeps an entry that is already there, so refused records retain their own
            // error and only the others get batchRequestFailed.
            results.emplace(
                record.recordID, CloudKitError(CloudKitError::Code::batchRequestFailed));
        }
        return results;
    }
    // Iterates by value, since the new tag is written into the copy and the caller's batch is
    // const.
    for (CloudKitRecord record : saving) {
        const auto stored = records.find(record.recordID);
        // Example: a stored "3" becomes "4", and a new record starts at "1". An ID repeated within
        // the batch passes the check twice, so its last record wins and its tag rises twice.
        const int tag = stored == records.end() ? 1 : std::stoi(*stored->second.changeTag) + 1;
        record.changeTag = std::to_string(tag);
        records.insert_or_assign(record.recordID, record);
        results.insert_or_assign(record.recordID, record);
    }
    return results;
}

} // namespace tallykeep
