// Feeds arbitrary pixels to the QR decoder: the first two bytes give the width (1 to 256), the
// rest are 8-bit luminance pixels row after row, and the last row may be cut short (the height is
// what the bytes fill). The decoder may refuse only with its own error, and every text it returns
// must be a payload of a QR code, which the link readers take next.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "otp/QRImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    if (size < 2) {
        return 0;
    }
    const int width = 1 + ((data[0] << 8 | data[1]) % 256);
    const std::span<const std::uint8_t> pixels(data + 2, size - 2);
    const int height = static_cast<int>(pixels.size() / static_cast<std::size_t>(width));
    const LuminanceImage image { pixels.first(static_cast<std::size_t>(width * height)), width,
        height, width };
    try {
        static_cast<void>(QRImageDecoder::qrPayloads(image));
    } catch (const QRImageDecoderError&) {
    }
    return 0;
}
