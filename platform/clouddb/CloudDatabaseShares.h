// CloudDatabaseShares: the share requests of the cloud database, run on the database thread over
// one connection: looking a user up as a share participant, reading a share URL's metadata as
// the calling user sees it, and accepting a share; and the share rows of a record save: a share's
// check, its link to its root, its participants, and the URL token it is minted with. A share
// URL is read only for its token, which reaches the database as a bound value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitRecord.h"
#include "cloudkit/CloudKitShare.h"

namespace tallykeep {

class CloudDatabaseConnection;

namespace CloudDatabaseShares {

CloudKitShareParticipant participant(
    CloudDatabaseConnection& connection, const std::string& userRecordName);
CloudKitShareMetadata metadata(CloudDatabaseConnection& connection, const std::string& url);
void accept(CloudDatabaseConnection& connection, const CloudKitShareMetadata& metadata);

// A new random token, and the share URL of a token, on the first share host.
std::string newToken();
std::string shareURL(const std::string& token);
// The token of a share URL that passes the share-URL check: the path's part after "/share/";
// none for anything else.
std::optional<std::string> tokenOf(const std::string& url);

// Throws invalidArguments for a record that is a share by its type but not by its content or
// the other way round, or a share with another public permission than none, a root elsewhere,
// or a participant without a user or a permission.
void check(const CloudKitRecord& record);
// Links a new share of the owner's to its root; throws alreadyShared for a root that is shared
// already.
void link(CloudDatabaseConnection& connection, const std::string& container,
    const std::string& owner, const CloudKitRecord& share);
// Makes the stored participants of a share those of the saved copy. The owner's own entry is
// kept by the server; a participant keeps its acceptance, a new or returning one starts pending,
// and one left out is marked removed. Throws invalidArguments for an unknown user.
void saveParticipants(CloudDatabaseConnection& connection, const std::string& container,
    const std::string& owner, const CloudKitRecord& share);
// The participants of a share as its owner sees them, removed ones left out.
std::vector<CloudKitShareParticipant> participants(CloudDatabaseConnection& connection,
    const std::string& container, const std::string& owner, const std::string& zoneName,
    const std::string& shareName);

} // namespace CloudDatabaseShares
} // namespace tallykeep
