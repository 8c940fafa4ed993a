// Feeds arbitrary bytes to the catalog's JSON reader and rules. Anything the reader accepts must
// write back and read again to an equal catalog with the same text, and the rules may only
// answer VaultError.invalidVault; anything else must be a JsonDecodeError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "storage/VaultCatalog.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    const std::string_view text = FuzzSupport::textOf(data, size);
    VaultCatalog catalog;
    try {
        catalog = Json::decode<VaultCatalog>(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const auto written = Json::write(catalog.toJson());
    const auto reread = Json::decode<VaultCatalog>(written);
    if (!(reread == catalog) || Json::write(reread.toJson()) != written) {
        std::abort();
    }
    try {
        catalog.validate();
    } catch (const VaultError& error) {
        if (error.errorCase() != VaultError::Case::invalidVault) {
            std::abort();
        }
    }
    return 0;
}
