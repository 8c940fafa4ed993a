// Feeds arbitrary text to the two Base64 readers. Each accepts only the one text its encoder would
// write: whatever decodes must encode back to the very same text, and any bytes must survive
// encoding and decoding. The URL comparison must agree with the URL encoder.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const auto text = FuzzSupport::textOf(data, size);
    if (const auto decoded = Base64::decode(text)) {
        check(Base64::encode(*decoded) == text);
    }
    if (const auto decoded = Base64::decodeURL(text)) {
        check(Base64::encodeURL(*decoded) == text);
    }
    const ByteView bytes(data, size);
    const auto standard = Base64::decode(Base64::encode(bytes));
    const auto url = Base64::decodeURL(Base64::encodeURL(bytes));
    check(standard && Bytes(bytes.begin(), bytes.end()) == *standard);
    check(url && Bytes(bytes.begin(), bytes.end()) == *url);
    // The comparison without a string agrees with the encoder, short input or long.
    check(Base64::isURLEncodingOf(Base64::encodeURL(bytes), bytes));
    check(Base64::isURLEncodingOf(text, bytes) == (text == Base64::encodeURL(bytes)));
    check(Base64::isURLEncodingOf(text, bytes.first(size / 2))
        == (text == Base64::encodeURL(bytes.first(size / 2))));
    return 0;
}
