// CodeFileImport: what a file picked for import holds: the links of a plain-text file or the
// payloads of the QR codes in an image, read into an import report. Reading a large file,
// decoding a photo and parsing megabytes of links take long, so this runs on a worker thread.
#pragma once

#include <QString>
#include <optional>

#include "otp/OTPAuthURIList.h"

namespace tallykeep::CodeFileImport {

// The largest text file that is read; a larger one is refused unread.
inline constexpr qint64 textSizeLimit = 2'097'152;

struct Result {
    OTPAuthURIList::ImportReport report;
    // The message to show instead of the report.
    std::optional<QString> error;
};

// Thread-safe; never throws. A file of plain text (its MIME type inherits text/plain) is read as
// UTF-8 when it holds at most textSizeLimit bytes, whatever size the file system reports; any
// other file is scanned as an image for QR codes.
Result read(const QString& path);

} // namespace tallykeep::CodeFileImport
