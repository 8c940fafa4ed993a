// VaultSnapshotJson: the snapshot body over the one JSON codec.
#include "hosted/VaultSnapshotJson.h"

#include "common/Base64.h"
#include "json/Json.h"

namespace tallykeep::VaultSnapshotJson {

std::string encode(std::uint64_t revision, ByteView ciphertext)
{
    return Json::write(
        nlohmann::json { { "revision", revision }, { "ciphertext", Base64::encode(ciphertext) } });
}

Body decode(std::string_view text, std::size_t maxSize)
{
    const auto json = Json::parse(text, maxSize);
    try {
        const auto& record = Json::object(json);
        return Body { Json::requiredUInt64(record, "revision"),
            Json::requiredBytes(record, "ciphertext") };
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError();
    }
}

} // namespace tallykeep::VaultSnapshotJson
