// Feeds arbitrary bytes to the vault file's JSON reader. Anything it accepts must write back and
// read again to an equal record with the same text; anything else must be a JsonDecodeError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "vault/LocalVault.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    const std::string_view text = FuzzSupport::textOf(data, size);
    LocalVault vault;
    try {
        vault = Json::decode<LocalVault>(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const auto written = Json::write(vault.toJson());
    const auto reread = Json::decode<LocalVault>(written);
    if (!(reread == vault) || Json::write(reread.toJson()) != written) {
        std::abort();
    }
    return 0;
}
