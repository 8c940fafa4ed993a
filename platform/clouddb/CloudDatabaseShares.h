// CloudDatabaseShares: the share requests of the cloud database, run on the database thread over
// one connection: looking a user up as a share participant, reading a share URL's metadata as
// the calling user sees it, and accepting a share. A share URL is read only for its token, which
// reaches the database as a bound value.
#pragma once

#include <string>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitShare.h"

namespace tallykeep {

class CloudDatabaseConnection;

namespace CloudDatabaseShares {

CloudKitShareParticipant participant(
    CloudDatabaseConnection& connection, const std::string& userRecordName);
CloudKitShareMetadata metadata(CloudDatabaseConnection& connection, const std::string& url);
void accept(CloudDatabaseConnection& connection, const CloudKitShareMetadata& metadata);

// The token of a share URL that passes the share-URL check: the path's part after "/share/";
// none for anything else.
std::optional<std::string> tokenOf(const std::string& url);

} // namespace CloudDatabaseShares
} // namespace tallykeep
