// QRImageDecoder: finds the QR codes in 8-bit luminance pixels with ZXing and keeps their texts.
#include "otp/QRImageDecoder.h"

#include <ZXing/ReadBarcode.h>

namespace tallykeep {

namespace {

// ZXing indexes pixels and bit matrices with int; this keeps width * height far from overflow
// and matches the largest image the platform's reader agrees to allocate.
constexpr std::int64_t maxPixelCount = std::int64_t { 1 } << 28;

bool isWellFormed(const LuminanceImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.rowStride < image.width)
        return false;
    if (std::int64_t { image.width } * image.height > maxPixelCount)
        return false;
    const auto lastRowEnd = std::int64_t { image.rowStride } * (image.height - 1) + image.width;
    return lastRowEnd <= static_cast<std::int64_t>(image.pixels.size());
}

// A code counts as text unless some of its content is binary or in an encoding ZXing cannot
// read. ZXing renders such bytes as if they were Latin-1, which would hand the link import a
// string the code never held.
bool holdsText(const ZXing::Result& result)
{
    switch (result.contentType()) {
    case ZXing::ContentType::Text:
    case ZXing::ContentType::GS1:
    case ZXing::ContentType::ISO15434:
        return true;
    case ZXing::ContentType::Binary:
    case ZXing::ContentType::Mixed:
    case ZXing::ContentType::UnknownECI:
        return false;
    }
    return false;
}

} // namespace

QRImageDecoderError::QRImageDecoderError(Case errorCase)
    : std::runtime_error(message(errorCase))
    , m_case(errorCase)
{
}

std::string QRImageDecoderError::message(Case errorCase)
{
    switch (errorCase) {
    case Case::unreadableImage:
        return "The image can\u2019t be read.";
    case Case::noQRCode:
        return "No QR code found in the image.";
    case Case::noOTPAuthQRCode:
        return "This QR code is not a 2FA code.";
    }
    return "The image can\u2019t be read.";
}

std::vector<SecureString> QRImageDecoder::qrPayloads(const LuminanceImage& image)
{
    if (!isWellFormed(image))
        throw QRImageDecoderError(QRImageDecoderError::Case::unreadableImage);

    const ZXing::ImageView view(
        image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum, image.rowStride);
    // Downscaled passes stay on: without them large-module codes in camera photos are missed.
    const auto hints
        = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryDownscale(true);

    std::vector<SecureString> payloads;
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid() || !holdsText(result))
            continue;
        const auto& text = result.text();
        if (!text.empty())
            payloads.emplace_back(text);
    }
    return payloads;
}

} // namespace tallykeep
