// Fuzzes the recovery-key reader: it must refuse with VaultError only, and every seed it accepts
// must be written back as text that reads as the same seed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "vault/VaultCrypto.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    Bytes seed;
    try {
        seed = VaultCrypto::parseRecoveryKey(text);
    } catch (const VaultError&) {
        return 0;
    }
    if (seed.size() != 32 || VaultCrypto::parseRecoveryKey(VaultCrypto::recoveryKey(seed)) != seed)
        std::abort();
    return 0;
}
