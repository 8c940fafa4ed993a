// Fuzzes the access-list reader on the service's replies, snake_case conversion included: it
// must refuse with JsonDecodeError only, and read the same text the same way twice.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "managed/ManagedVaultMembership.h"
#include "json/Json.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    ManagedVaultMembership membership;
    try {
        membership = Json::decode<ManagedVaultMembership>(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    FuzzSupport::check(Json::decode<ManagedVaultMembership>(text) == membership);
    return 0;
}
