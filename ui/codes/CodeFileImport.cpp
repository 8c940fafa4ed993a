// CodeFileImport: the text and image paths of a picked file. The bytes read and the payloads
// decoded hold secrets, so they are kept in wiping storage from the start.
#include "codes/CodeFileImport.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <exception>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "common/UnicodeText.h"
#include "image/QRImageFile.h"
#include "runtime/FailureMessage.h"

namespace tallykeep::CodeFileImport {
namespace {

// These three bytes are legal UTF-8 and pass the validity check, so they are cut off separately to
// keep them out of the first link.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

QString tooLarge()
{
    return QStringLiteral("This file is too large to import.");
}

Result failure(QString message)
{
    // The report stays empty, so callers must test error first, as CodeIntake::fileImported does;
    // otherwise a failure would look like a file without codes.
    return Result { {}, std::move(message) };
}

Result readText(const QString& path, qint64 reportedSize)
{
    // Only an early exit: a size reported as 0 passes here, and the counted read below enforces
    // the limit.
    if (reportedSize > textSizeLimit) {
        return failure(tooLarge());
    }
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened: %2.")
                           .arg(name, file.errorString()));
    }
    // One byte past the limit tells a file that grew, or whose size was not reported, from one
    // that fits.
    SecureString bytes(static_cast<std::size_t>(textSizeLimit + 1), '\0');
    qint64 length = 0;
    qint64 chunk = 0;
    // A read may return less than asked, so each pass requests just the room left in the buffer. A
    // file of exactly 2,097,152 bytes ends on a read of 0; one byte more ends the loop with length
    // above the limit.
    while (length <= textSizeLimit
        && (chunk = file.read(bytes.data() + length, textSizeLimit + 1 - length)) > 0) {
        length += chunk;
    }
    // Drops the unused zero bytes, which would otherwise be parsed as text.
    bytes.resize(static_cast<std::size_t>(length));
    if (length > textSizeLimit) {
        return failure(tooLarge());
    }
    if (chunk < 0 || file.error() != QFileDevice::NoError) {
        return failure(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be read: %2.")
                           .arg(name, file.errorString()));
    }
    // A view into bytes, so skipping the mark copies no secrets; bytes must outlive the parsing.
    std::string_view text(bytes);
    if (!UnicodeText::isValidUTF8(text)) {
        return failure(QStringLiteral(
            "The file \u201C%1\u201D couldn\u2019t be opened because it isn\u2019t UTF-8 text.")
                           .arg(name));
    }
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return Result { OTPAuthURIList::importReport(text), std::nullopt };
}

Result readImage(const QString& path)
{
    const SecureString payloads = QRImageDecoder::scannedText(path);
    return Result { OTPAuthURIList::importReport(payloads), std::nullopt };
}

} // namespace

Result read(const QString& path)
{
    try {
        const QFileInfo info(path);
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        // Subtypes such as text/csv count as text too; an unrecognised type goes to the image
        // scan.
        if (type.isValid() && type.inherits(QStringLiteral("text/plain"))) {
            return readText(path, info.size());
        }
        return readImage(path);
    } catch (...) {
        // importFile calls this on a pool thread without a handler, so an escaping exception would
        // skip the promise's finish.
        return failure(
            failureMessage(std::current_exception()).value_or(unexpectedFailureMessage()));
    }
}

} // namespace tallykeep::CodeFileImport
