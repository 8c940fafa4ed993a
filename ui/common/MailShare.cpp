// MailShare: see the header.
#include "common/MailShare.h"

#include <QByteArray>
#include <QDesktopServices>

namespace tallykeep::MailShare {

QUrl mailURL(const QString& subject, const QString& link)
{
    // Every byte outside RFC 3986's unreserved set is encoded: "&", "=", "#" and "%" included.
    const QByteArray encoded = QByteArrayLiteral("mailto:?subject=")
        + QUrl::toPercentEncoding(subject) + QByteArrayLiteral("&body=")
        + QUrl::toPercentEncoding(link);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool send(const QString& subject, const QString& link)
{
    return QDesktopServices::openUrl(mailURL(subject, link));
}

} // namespace tallykeep::MailShare
