// QRImageDecoder: the texts of the QR codes in a decoded image. Decoding the image file itself is
// the platform's job (platform/image/), which hands the pixels here.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Bytes.h"

namespace tallykeep {

class QRImageDecoderError : public std::runtime_error {
public:
    enum class Case { unreadableImage, noQRCode, noOTPAuthQRCode };

    explicit QRImageDecoderError(Case errorCase);

    Case errorCase() const noexcept { return m_case; }
    std::string errorDescription() const { return what(); }
    bool operator==(const QRImageDecoderError& other) const { return m_case == other.m_case; }

    static std::string message(Case errorCase);

private:
    Case m_case;
};

// 8-bit luminance pixels, row after row.
struct LuminanceImage {
    std::span<const std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int rowStride = 0;
};

namespace QRImageDecoder {

// The text payloads of the QR codes found, in the order the detector reports them. A payload
// may hold an account's secret, so it is kept in wiping storage.
std::vector<SecureString> qrPayloads(const LuminanceImage& image);

} // namespace QRImageDecoder

} // namespace tallykeep
