// Feeds arbitrary bytes to the reader of the hosted snapshot body, which reads with the strict
// JsonReader. It must agree on every input with an independent reading, nlohmann-json's tree
// through the JSON codec and its typed readers (both refuse it, or both read the same snapshot),
// and whatever it accepts must be written back to the codec's own bytes, within the size the
// reader allows.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzSupport.h"
#include "common/Base64.h"
#include "hosted/VaultSnapshotJson.h"
#include "json/Json.h"

namespace {

std::optional<tallykeep::VaultSnapshotJson::Body> byCodec(std::string_view text)
{
    using namespace tallykeep;
    try {
        const auto json = Json::parse(text, VaultSnapshotJson::maxBodySize);
        const auto& record = Json::object(json);
        return VaultSnapshotJson::Body { Json::requiredUInt64(record, "revision"),
            Json::requiredBytes(record, "ciphertext") };
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const auto text = FuzzSupport::textOf(data, size);
    std::optional<VaultSnapshotJson::Body> body;
    try {
        body = VaultSnapshotJson::decode(text);
    } catch (const JsonDecodeError&) {
    }
    check(body == byCodec(text));
    if (!body) {
        return 0;
    }
    const auto written = VaultSnapshotJson::encode(body->revision, body->ciphertext);
    check(VaultSnapshotJson::decode(written) == *body);
    check(written
        == Json::write(nlohmann::json {
            { "revision", body->revision }, { "ciphertext", Base64::encode(body->ciphertext) } }));
    if (body->ciphertext.size() <= VaultSnapshotJson::maxCiphertextSize) {
        check(written.size() <= VaultSnapshotJson::maxBodySize);
    }
    return 0;
}
