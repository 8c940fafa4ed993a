// Making records and reading their fields by kind.
#include "cloudkit/CloudKitRecord.h"

#include "common/Hex.h"
#include "crypto/VaultCipher.h"

namespace tallykeep {
namespace {

// Sixteen random bytes become 32 hex digits, so a share name is 38 characters long with its
// prefix.
constexpr std::size_t shareNameBytes = 16;

} // namespace

CloudKitRecord CloudKitRecord::make(std::string recordType, CloudKitRecordID recordID)
{
    CloudKitRecord record;
    record.recordType = std::move(recordType);
    record.recordID = std::move(recordID);
    return record;
}

CloudKitRecord CloudKitRecord::makeShare(const CloudKitRecord& root)
{
    // The share must live in root's zone, since an atomic commit covers a single zone.
    CloudKitRecordID shareID { "share-" + Hex::encode(VaultCipher::randomBytes(shareNameBytes)),
        root.recordID.zoneID };
    CloudKitRecord record = make(std::string(shareRecordType), std::move(shareID));
    record.share = CloudKitShare { root.recordID, {}, CloudKitSharePermission::none, {}, {} };
    return record;
}

std::optional<std::int64_t> CloudKitRecord::number(std::string_view key) const
{
    const auto field = fields.find(key);
    if (field == fields.end()) {
        return std::nullopt;
    }
    // get_if gives null for a field holding bytes, so a wrong kind reads like an absent field.
    const auto* value = std::get_if<std::int64_t>(&field->second);
    return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

// The pointer refers into this record's fields and is valid only while the record lives and the
// field is not replaced or erased.
const Bytes* CloudKitRecord::bytes(std::string_view key) const
{
    const auto field = fields.find(key);
    return field == fields.end() ? nullptr : std::get_if<Bytes>(&field->second);
}

} // namespace tallykeep
