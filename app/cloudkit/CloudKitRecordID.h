// CloudKitZoneID and CloudKitRecordID: where a record lives in the cloud database. A zone is named
// by its owner and its name; in a user's own private database the owner is written as the
// placeholder for the signed-in user, elsewhere as the owner's user record name.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace tallykeep {

struct CloudKitZoneID {
    // The owner name that stands for the signed-in user in that user's own private database.
    static constexpr std::string_view currentUserDefaultName = "__defaultOwner__";

    std::string zoneName;
    std::string ownerName;

    auto operator<=>(const CloudKitZoneID&) const = default;
    bool operator==(const CloudKitZoneID&) const = default;
};

struct CloudKitRecordID {
    std::string recordName;
    CloudKitZoneID zoneID;

    auto operator<=>(const CloudKitRecordID&) const = default;
    bool operator==(const CloudKitRecordID&) const = default;
};

} // namespace tallykeep
