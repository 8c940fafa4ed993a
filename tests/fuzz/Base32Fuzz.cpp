// Feeds arbitrary bytes to the Base32 decoder and encoder. Whatever decodes must encode to a text
// that decodes to the same bytes, and any bytes must survive encoding and decoding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "otp/Base32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const std::string_view text = FuzzSupport::textOf(data, size);
    if (const auto decoded = Base32::decode(text)) {
        check(decoded->size() <= size * 5 / 8);
        check(Base32::decode(Base32::encode(*decoded, false)) == decoded);
    }
    const ByteView bytes(data, size);
    const auto padded = Base32::encode(bytes, true);
    check(padded.size() % 8 == 0);
    const auto decoded = Base32::decode(padded);
    check(decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));
    return 0;
}
