// Fuzzes opening: an arbitrary box under a fixed key must be refused with invalidVault only,
// and sealing the same bytes must open back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Bytes key(32, 0x6b);
    const ByteView input(data, size);
    // The first byte chooses how much of the input also serves as the context.
    const ByteView context = input.first(size == 0 ? 0 : data[0] % (size + 1));
    try {
        VaultCipher::open(input, key, context);
        std::abort(); // a forged tag under a key the fuzzer never sees
    } catch (const VaultError& error) {
        if (error.errorCase() != VaultError::Case::invalidVault) {
            std::abort();
        }
    }
    const Bytes box = VaultCipher::seal(input, key, context);
    const Bytes opened = VaultCipher::open(box, key, context);
    if (box.size() != size + VaultCipher::overhead
        || !std::equal(opened.begin(), opened.end(), input.begin(), input.end())) {
        std::abort();
    }
    return 0;
}
