// Sending an invitation link by e-mail: the desktop's mail handler gets a mailto URL whose
// subject and body are the title and the link, percent-encoded so that nothing in the link can
// end the body or add a header.
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "common/MailShare.h"

namespace tallykeep {
namespace {

class MailHandler : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(MailShareTest, TheMailHandlerGetsTheLinkAsTheEncodedBody)
{
    MailHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
    const QString link
        = QStringLiteral("tallykeep://icloud-invite/#QVS1.ab+c/d==&cc=x%41\r\nBcc: y");

    EXPECT_TRUE(MailShare::send(QStringLiteral("Tallykeep iCloud vault invitation"), link));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    ASSERT_EQ(handler.opened.size(), 1);
    const QUrl& url = handler.opened.front();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(url.path().isEmpty());
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:?subject=Tallykeep%20iCloud%20vault%20invitation&body="))
        << encoded.constData();
    // One subject and one body, each exactly what was given.
    const QUrlQuery query(url);
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
        QStringLiteral("Tallykeep iCloud vault invitation"));
}

} // namespace
} // namespace tallykeep

#include "MailShareTest.moc"
