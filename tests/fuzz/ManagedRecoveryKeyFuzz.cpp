// Fuzzes the managed recovery-key reader ("QV2-"): it must refuse with invalidRecoveryKey only,
// and every key it accepts must print as the 133-character text that reads back as the same key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "managed/ManagedRecoveryKey.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ManagedRecoveryKey key;
    try {
        key = ManagedRecoveryKey::parse(FuzzSupport::textOf(data, size));
    } catch (const VaultError& error) {
        FuzzSupport::check(error.errorCase() == VaultError::Case::invalidRecoveryKey);
        return 0;
    }
    const auto text = key.text();
    FuzzSupport::check(text && text->size() == 133 && ManagedRecoveryKey::parse(*text) == key);
    return 0;
}
