// MailShare: desktop entries are read in freedesktop.org's key-file format;
// only the "MimeType" key of the main group matters, and no file is read beyond a bound.
#include "common/MailShare.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace tallykeep::MailShare {
namespace {

// Desktop entries are a few kilobytes; a larger file is not one.
constexpr qint64 entryLimit = 64 * 1024;

bool handlesMail(const QString& path)
{
    QFile file(path);
    if (file.size() > entryLimit || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray entry = file.read(entryLimit);
    bool mainGroup = false;
    bool hidden = false;
    bool mail = false;
    for (const QByteArray& raw : entry.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!mainGroup) {
            continue;
        }
        if (line.startsWith("MimeType=")) {
            for (const QByteArray& type : line.mid(9).split(';')) {
                mail = mail || type.trimmed() == "x-scheme-handler/mailto";
            }
        } else if (line == "Hidden=true") {
            hidden = true;
        }
    }
    return mail && !hidden;
}

} // namespace

QUrl mailURL(const QString& subject, const QString& link)
{
    // Every byte outside RFC 3986's unreserved set is encoded: "&", "=", "#" and "%" included.
    const QByteArray encoded = QByteArrayLiteral("mailto:?subject=")
        + QUrl::toPercentEncoding(subject) + QByteArrayLiteral("&body=")
        + QUrl::toPercentEncoding(link);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool hasMailProgram()
{
    for (const QString& folder :
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator entries(
            folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            if (handlesMail(entries.next())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tallykeep::MailShare
