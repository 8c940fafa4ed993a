// Feeds arbitrary bytes to the JSON codec and the vault document reader. Any JSON it accepts must
// write back and read again to an equal value; a document must keep its bytes through a round
// trip, and a valid one must be a fixed point of merging with itself and with an empty document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const std::string_view text = FuzzSupport::textOf(data, size);
    nlohmann::json value;
    try {
        value = Json::parse(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    check(Json::parse(Json::write(value)) == value);

    VaultDocument document;
    try {
        document = Json::decode<VaultDocument>(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const auto written = Json::write(document.toJson());
    const auto reread = Json::decode<VaultDocument>(written);
    check(reread == document && Json::write(reread.toJson()) == written);

    VaultDocument valid;
    try {
        valid = document.validated();
    } catch (const VaultError&) {
        return 0;
    }
    check(valid.merging(valid) == valid);
    check(valid.merging(VaultDocument {}) == valid && VaultDocument {}.merging(valid) == valid);
    const auto codes = valid.codes();
    if (!codes.empty()) {
        auto removed = valid;
        removed.remove(codes.front().id);
        check(removed.codes().size() < codes.size());
        check(removed.merging(valid) == valid.merging(removed));
    }
    return 0;
}
