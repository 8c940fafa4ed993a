// Fuzzes the reader of 43-character identifiers: what it accepts is 32 bytes whose encoding is
// exactly the input, so every identifier has one spelling.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "managed/ManagedKeyEncoding.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    if (const auto bytes = ManagedKeyEncoding::decode(text)) {
        FuzzSupport::check(bytes->size() == 32 && ManagedKeyEncoding::encode(*bytes) == text);
    }
    return 0;
}
