// CloudKitRecord: one record of the cloud database as the client holds it: its type and ID, the
// server's change tag of the copy it was fetched as, an optional parent, the share whose root it
// is, and fields that are exact 64-bit numbers or bytes. A share record carries its share part.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloudkit/CloudKitRecordID.h"
#include "cloudkit/CloudKitShare.h"
#include "common/Bytes.h"

namespace tallykeep {

using CloudKitValue = std::variant<std::int64_t, Bytes>;

struct CloudKitRecord {
    // The record type of every share record.
    static constexpr std::string_view shareRecordType = "cloudkit.share";
    // The name of a share of a whole zone; our shares always share one root record instead.
    static constexpr std::string_view zoneWideShareName = "cloudkit.zoneshare";

    std::string recordType;
    CloudKitRecordID recordID;
    // The server's tag of the stored copy this one was read as; absent for a record never
    // saved. A save succeeds only while the stored copy still carries it.
    std::optional<std::string> changeTag;
    std::optional<CloudKitRecordID> parent;
    // The share whose root this record is; set by the server, never by a save.
    std::optional<CloudKitRecordID> shareReference;
    std::map<std::string, CloudKitValue, std::less<>> fields;
    // Present exactly on share records.
    std::optional<CloudKitShare> share;

    // A new record that was never saved.
    static CloudKitRecord make(std::string recordType, CloudKitRecordID recordID);
    // A new share of root, in root's zone under a fresh random name, with no participants; the
    // caller sets its permission and title and saves it together with root.
    static CloudKitRecord makeShare(const CloudKitRecord& root);

    bool isShare() const noexcept { return share.has_value(); }
    bool has(std::string_view key) const { return fields.find(key) != fields.end(); }
    // The value of the field when it holds that kind; none when absent or of the other kind.
    std::optional<std::int64_t> number(std::string_view key) const;
    const Bytes* bytes(std::string_view key) const;

    bool operator==(const CloudKitRecord&) const = default;
};

} // namespace tallykeep
