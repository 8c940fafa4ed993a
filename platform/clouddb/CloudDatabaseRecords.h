// CloudDatabaseRecords: the record requests of the cloud database, run on the database thread
// over one connection: fetching a record by ID, saving zones, and the atomic save that applies
// every record only if its change tag still matches (the rows of a share's own, its link and
// participants, are written by CloudDatabaseShares). The same statements run on SQLite and on
// PostgreSQL; they name the acting login themselves, so SQLite (which has no logins) keeps the
// same rules that PostgreSQL's row-level security enforces a second time on the server.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloudkit/CloudKitDatabase.h"
#include "cloudkit/CloudKitError.h"
#include "cloudkit/CloudKitRecord.h"

namespace tallykeep {

class CloudDatabaseConnection;
class CloudDatabaseFaults;

namespace CloudDatabaseRecords {

using Scope = CloudKitDatabase::Scope;

CloudKitRecord fetch(CloudDatabaseConnection& connection, const std::string& container, Scope scope,
    const CloudKitRecordID& recordID);
std::map<CloudKitZoneID, std::optional<CloudKitError>> saveZones(
    CloudDatabaseConnection& connection, const std::string& container, Scope scope,
    const std::vector<CloudKitZoneID>& zones);
// The results hold the saved records themselves: the request gives them up.
std::map<CloudKitRecordID, CloudKitRecordResult> modify(CloudDatabaseConnection& connection,
    const std::string& container, Scope scope, std::vector<CloudKitRecord> records,
    CloudDatabaseFaults& faults);

} // namespace CloudDatabaseRecords
} // namespace tallykeep
