// QRImageFile: the file side of QRImageDecoder on Linux. Qt's image readers stand in for the
// system image decoder; the pixels then go to the core's QR scan.
#pragma once

#include "common/Bytes.h"
#include "otp/QRImageDecoder.h"

class QString;

namespace tallykeep::QRImageDecoder {

// The texts of the QR codes in the file's first image, one per line, in detector order. Throws
// QRImageDecoderError: unreadableImage when the file is missing, not an image, or too large to
// decode; noQRCode when no QR code holds text. Synchronous and thread-safe: a 12-megapixel photo
// takes about a tenth of a second, so callers on the UI thread hand it to a worker.
SecureString scannedText(const QString& path);

} // namespace tallykeep::QRImageDecoder
