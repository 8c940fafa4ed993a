// QRFixtures: draws ZXing-written symbols into grey pictures.
#include "QRFixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <stdexcept>

namespace tallykeep::QRFixtures {

namespace {

void drawSymbol(GrayPicture& picture, ZXing::BarcodeFormat format, const std::string& text,
    int left, int top, int width, int height)
{
    ZXing::MultiFormatWriter writer(format);
    // Latin-1 is the writer's default and cannot hold the rest of Unicode; ASCII stays without an
    // ECI so that control bytes still read as binary content.
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }))
        writer.setEncoding(ZXing::CharacterSet::UTF8);
    const auto matrix = writer.encode(text, width, height);
    if (left < 0 || top < 0 || left + matrix.width() > picture.width
        || top + matrix.height() > picture.height)
        throw std::invalid_argument("symbol does not fit the picture");
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            const auto index = static_cast<std::size_t>(top + y) * picture.width + left + x;
            picture.pixels[index] = matrix.get(x, y) ? 0 : 255;
        }
    }
}

} // namespace

GrayPicture::GrayPicture(int width, int height, std::uint8_t background)
    : width(width)
    , height(height)
    , pixels(static_cast<std::size_t>(width) * height, background)
{
}

LuminanceImage GrayPicture::luminance() const
{
    return { .pixels = pixels, .width = width, .height = height, .rowStride = width };
}

void drawQRCode(GrayPicture& picture, const std::string& text, int left, int top, int size)
{
    drawSymbol(picture, ZXing::BarcodeFormat::QRCode, text, left, top, size, size);
}

void drawCode128(
    GrayPicture& picture, const std::string& text, int left, int top, int width, int height)
{
    drawSymbol(picture, ZXing::BarcodeFormat::Code128, text, left, top, width, height);
}

} // namespace tallykeep::QRFixtures
