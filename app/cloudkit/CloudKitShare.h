// CloudKitShare: the share part of a share record: the URL the server mints when the share is
// first saved, the public permission (always none for our shares), the title, the root record it
// shares and its participants in their order, each with role, permission and acceptance. The
// numbers of the enumerations are the platform's raw values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloudkit/CloudKitRecordID.h"

namespace tallykeep {

enum class CloudKitShareRole { unknown = 0, owner = 1, privateUser = 3, publicUser = 4 };
enum class CloudKitSharePermission { unknown = 0, none = 1, readOnly = 2, readWrite = 3 };
enum class CloudKitShareAcceptance { unknown = 0, pending = 1, accepted = 2, removed = 3 };

struct CloudKitShareParticipant {
    // The participant's user record name; a participant without one matches nobody.
    std::optional<std::string> userRecordName;
    CloudKitShareRole role = CloudKitShareRole::unknown;
    CloudKitSharePermission permission = CloudKitSharePermission::unknown;
    CloudKitShareAcceptance acceptanceStatus = CloudKitShareAcceptance::unknown;

    bool operator==(const CloudKitShareParticipant&) const = default;
};

struct CloudKitShare {
    CloudKitRecordID rootRecordID;
    // Absent until the server saved the share.
    std::optional<std::string> url;
    CloudKitSharePermission publicPermission = CloudKitSharePermission::none;
    std::string title;
    std::vector<CloudKitShareParticipant> participants;

    // Changes the entry of the same user in place, or appends the participant.
    void addParticipant(const CloudKitShareParticipant& participant);
    // Removes every entry of the participant's user; a participant without a user record name
    // removes nothing.
    void removeParticipant(const CloudKitShareParticipant& participant);

    bool operator==(const CloudKitShare&) const = default;
};

} // namespace tallykeep
