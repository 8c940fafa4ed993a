// CloudKitContainer and CloudKitService: the platform interface of the cloud database. The
// service gives the container of an identifier; the container answers the account status of this
// computer, the signed-in user's record name, the user's private and shared databases, looks
// users up as share participants, reads share metadata for a share URL and accepts a share.
// Every call looks the signed-in user up anew, so a change of account takes effect at once.
#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitDatabase.h"
#include "cloudkit/CloudKitRecord.h"
#include "cloudkit/CloudKitRecordID.h"
#include "cloudkit/CloudKitShare.h"

namespace tallykeep {

enum class CloudKitAccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// A share as its URL shows it to the calling user.
struct CloudKitShareMetadata {
    std::string containerIdentifier;
    // The share record, with the caller's own participant entry only.
    CloudKitRecord share;
    CloudKitShareRole participantRole = CloudKitShareRole::unknown;
    CloudKitShareAcceptance participantStatus = CloudKitShareAcceptance::unknown;
    // The shared record; its zone owner is the placeholder when the caller owns the share.
    CloudKitRecordID hierarchicalRootRecordID;

    bool operator==(const CloudKitShareMetadata&) const = default;
};

class CloudKitContainer {
public:
    virtual ~CloudKitContainer() = default;

    virtual std::string containerIdentifier() const = 0;
    virtual QCoro::Task<CloudKitAccountStatus> accountStatus() = 0;
    // The signed-in user's record name: stable for that user on every computer. Throws
    // CloudKitError.
    virtual QCoro::Task<std::string> userRecordName() = 0;
    virtual std::shared_ptr<CloudKitDatabase> privateCloudDatabase() = 0;
    virtual std::shared_ptr<CloudKitDatabase> sharedCloudDatabase() = 0;
    // The known user of that record name as a share participant; unknownItem for nobody.
    virtual QCoro::Task<CloudKitShareParticipant> shareParticipant(std::string userRecordName) = 0;
    // The share of a share URL as the caller sees it; unknownItem when the caller is not one of
    // its participants.
    virtual QCoro::Task<CloudKitShareMetadata> shareMetadata(std::string url) = 0;
    // Moves the caller's participation from pending to accepted; an accepted one stays.
    virtual QCoro::Task<void> accept(CloudKitShareMetadata metadata) = 0;
};

class CloudKitService {
public:
    virtual ~CloudKitService() = default;

    // The container of that identifier; cheap, and made anew by every operation.
    virtual std::shared_ptr<CloudKitContainer> container(const std::string& identifier) = 0;
};

} // namespace tallykeep
