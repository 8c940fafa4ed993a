// QRImageFile: decodes the first frame of an image file with QImageReader into 8-bit grey and
// scans it for QR codes.
#include "image/QRImageFile.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

namespace tallykeep {

namespace {

// Enough for a 64-megapixel photo in 32-bit colour; a file that decompresses beyond it (a
// decompression bomb) is refused by the reader before it allocates.
constexpr int allocationLimitMegabytes = 256;

void limitImageAllocations()
{
    // The limit is process-wide and Qt reads it without a lock, so it is written once only.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(allocationLimitMegabytes);
        return true;
    }();
    (void)limited;
}

QImage firstFrame(const QString& path)
{
    limitImageAllocations();
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        throw QRImageDecoderError(QRImageDecoderError::Case::unreadableImage);
    return image;
}

// Generated QR images are often dark modules on a transparent ground. Converted straight to grey,
// transparent pixels turn black and swallow the code; laid on white, the code reads as printed.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flattened(image.size(), QImage::Format_RGB32);
    if (flattened.isNull())
        throw QRImageDecoderError(QRImageDecoderError::Case::unreadableImage);
    flattened.fill(Qt::white);
    QPainter painter(&flattened);
    painter.drawImage(0, 0, image);
    return flattened;
}

} // namespace

SecureString QRImageDecoder::scannedText(const QString& path)
{
    const QImage gray = onWhite(firstFrame(path)).convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw QRImageDecoderError(QRImageDecoderError::Case::unreadableImage);

    const LuminanceImage pixels {
        .pixels = { gray.constBits(), static_cast<std::size_t>(gray.sizeInBytes()) },
        .width = gray.width(),
        .height = gray.height(),
        .rowStride = static_cast<int>(gray.bytesPerLine()),
    };
    const auto payloads = qrPayloads(pixels);
    if (payloads.empty())
        throw QRImageDecoderError(QRImageDecoderError::Case::noQRCode);

    SecureString text = payloads.front();
    for (std::size_t i = 1; i < payloads.size(); ++i) {
        text += '\n';
        text += payloads[i];
    }
    return text;
}

} // namespace tallykeep
