// QR scan of a 12-megapixel grey photo stand-in: our qrPayloads against ZXing's own ReadBarcodes
// on the same pixels with the same hints, the baseline it must stay within 1.2 times of.
#include <benchmark/benchmark.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "otp/QRImageDecoder.h"

namespace {

constexpr int photoWidth = 4000;
constexpr int photoHeight = 3000;
const std::string benchLink = "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP"
                              "&issuer=Example&algorithm=SHA1&digits=6&period=30";

// A lit gradient with sensor-like noise, so the detector meets texture everywhere, and one QR
// code of modest contrast placed off centre as a phone screen would be in a photo.
const std::vector<std::uint8_t>& photoPixels()
{
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> result(std::size_t { photoWidth } * photoHeight);
        std::uint32_t noise = 0x9e3779b9u;
        for (int y = 0; y < photoHeight; ++y) {
            for (int x = 0; x < photoWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int light = 90 + (x + y) * 80 / (photoWidth + photoHeight);
                result[static_cast<std::size_t>(y) * photoWidth + x]
                    = static_cast<std::uint8_t>(light + static_cast<int>(noise >> 28));
            }
        }
        const int side = 900;
        const int left = 2300;
        const int top = 1200;
        const auto code
            = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).encode(benchLink, side, side);
        for (int y = 0; y < code.height(); ++y) {
            auto* row = result.data() + static_cast<std::size_t>(top + y) * photoWidth + left;
            for (int x = 0; x < code.width(); ++x)
                row[x] = code.get(x, y) ? 40 : 210;
        }
        return result;
    }();
    return pixels;
}

void qrPayloadsIn12MegapixelPhoto(benchmark::State& state)
{
    const std::span<const std::uint8_t> pixels = photoPixels();
    const tallykeep::LuminanceImage image {
        .pixels = pixels, .width = photoWidth, .height = photoHeight, .rowStride = photoWidth
    };
    for (auto _ : state) {
        const auto payloads = tallykeep::QRImageDecoder::qrPayloads(image);
        if (payloads.size() != 1 || payloads.front() != benchLink) {
            state.SkipWithError("the QR code was not found");
            break;
        }
        benchmark::DoNotOptimize(payloads);
    }
}

void baselineZXingReadBarcodesIn12MegapixelPhoto(benchmark::State& state)
{
    const ZXing::ImageView view(
        photoPixels().data(), photoWidth, photoHeight, ZXing::ImageFormat::Lum, photoWidth);
    const auto hints
        = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryDownscale(true);
    for (auto _ : state) {
        const auto results = ZXing::ReadBarcodes(view, hints);
        if (results.size() != 1) {
            state.SkipWithError("the QR code was not found");
            break;
        }
        benchmark::DoNotOptimize(results);
    }
}

BENCHMARK(baselineZXingReadBarcodesIn12MegapixelPhoto)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(qrPayloadsIn12MegapixelPhoto)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
