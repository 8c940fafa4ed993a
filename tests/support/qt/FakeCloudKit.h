// FakeCloudKit: an in-memory cloud database for tests of the layer above it. One account whose
// status and user record name a test sets, or makes fail; records kept by ID with change tags and
// saved atomically only if unchanged; and, when a test scripts it, a reply of its own for saves
// (a per-record map, or an error the request throws) in place of storing anything.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloudkit/CloudKitContainer.h"

namespace tallykeep {

class FakeCloudKit : public CloudKitService {
public:
    using RecordResults = std::map<CloudKitRecordID, CloudKitRecordResult>;
    using Reply = std::function<RecordResults(const std::vector<CloudKitRecord>&)>;

    std::shared_ptr<CloudKitContainer> container(const std::string& identifier) override;

    CloudKitAccountStatus status = CloudKitAccountStatus::available;
    std::string user = "_alice";
    // Thrown by the account status or the user lookup.
    std::optional<CloudKitError> statusError;
    std::optional<CloudKitError> userError;

    std::set<CloudKitZoneID> zones;
    std::map<CloudKitRecordID, CloudKitRecord> records;
    // When set, saves answer with it and store nothing.
    Reply reply;
    // When set, saves throw it.
    std::optional<CloudKitError> saveError;

    int userLookups = 0;
    int fetches = 0;
    int saves = 0;

    // The private-database copy of a record as stored, for a test to place.
    void put(CloudKitRecord record);
    RecordResults store(const std::vector<CloudKitRecord>& saving);
};

} // namespace tallykeep
