// CloudKitDatabase: one database of the cloud database as the signed-in user sees it: the private
// database (the user's own zones) or the shared database (the roots of other users' shares that
// the user accepted). Records are fetched by ID and saved in one atomic request that applies only
// when every saved record is unchanged on the server since it was read; nothing is ever deleted.
// Calls resume on the thread that awaits them.
#pragma once

#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitError.h"
#include "cloudkit/CloudKitRecord.h"
#include "cloudkit/CloudKitRecordID.h"

namespace tallykeep {

// A saved record as the server stored it, or why it was refused.
using CloudKitRecordResult = std::variant<CloudKitRecord, CloudKitError>;

class CloudKitDatabase {
public:
    enum class Scope { privateDatabase, sharedDatabase };

    virtual ~CloudKitDatabase() = default;

    virtual Scope scope() const = 0;
    // The record as stored. Throws CloudKitError: unknownItem or zoneNotFound when it or its zone
    // does not exist (or the user may not see it), and any other failure.
    virtual QCoro::Task<CloudKitRecord> fetchRecord(CloudKitRecordID recordID) = 0;
    // Creates the zones that do not exist yet; an existing zone is saved again without change.
    // One result per zone ID: none for success, or the zone's error. Throws for a failure of the
    // whole request.
    virtual QCoro::Task<std::map<CloudKitZoneID, std::optional<CloudKitError>>> saveZones(
        std::vector<CloudKitZoneID> zones)
        = 0;
    // Saves the records all together or not at all, each only if the server's copy still has the
    // record's change tag (a record without one must not exist yet). One result per record ID:
    // the saved record, or its error (serverRecordChanged for a lost race, batchRequestFailed
    // for a record refused only because another one was). Throws for a failure of the whole
    // request.
    virtual QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> modifyRecords(
        std::vector<CloudKitRecord> records)
        = 0;
};

} // namespace tallykeep
