// QRFixtures: grey test pictures with QR codes and other barcodes drawn by ZXing's own writer,
// for the QR scan's tests in the core and on the platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "otp/QRImageDecoder.h"

namespace tallykeep::QRFixtures {

// 8-bit grey pixels, rows packed without padding.
struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GrayPicture(int width, int height, std::uint8_t background = 255);

    LuminanceImage luminance() const;
};

// A QR code of text, quiet zone included, filling the square of side `size` at (left, top).
void drawQRCode(GrayPicture& picture, const std::string& text, int left, int top, int size);

// A Code 128 bar code of text filling the given rectangle.
void drawCode128(
    GrayPicture& picture, const std::string& text, int left, int top, int width, int height);

} // namespace tallykeep::QRFixtures
