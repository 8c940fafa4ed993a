// Sending an invitation link by e-mail: the desktop's mail handler gets a mailto URL whose
// subject and body are the title and the link, percent-encoded so that nothing in the link can
// end the body or add a header; a desktop without a mail program is told apart (by the XDG
// desktop entries) and nothing the opener would log about the link is written.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "common/MailShare.h"
#include "kit/DesktopLinks.h"

namespace tallykeep {
namespace {

class MailHandler : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

const QString link = QStringLiteral("tallykeep://icloud-invite/#QVS1.ab+c/d==&cc=x%41\r\nBcc: y");

TEST(MailShareTest, TheMailHandlerGetsTheLinkAsTheEncodedBody)
{
    MailHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
    DesktopLinks desktop({}, [] { return true; });

    EXPECT_TRUE(desktop.sendByMail(QStringLiteral("Tallykeep iCloud vault invitation"), link));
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

// The XDG folders of a desktop with the given desktop entries, for the test's life.
class Applications {
public:
    explicit Applications(const std::vector<std::pair<QString, QByteArray>>& entries)
        : m_home(qgetenv("XDG_DATA_HOME"))
        , m_dirs(qgetenv("XDG_DATA_DIRS"))
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("home/applications/sub"));
        QDir(m_folder.path()).mkpath(QStringLiteral("system/applications"));
        for (const auto& [name, contents] : entries) {
            QFile file(m_folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(contents);
        }
        qputenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", m_folder.filePath(QStringLiteral("system")).toLocal8Bit());
    }
    ~Applications()
    {
        qputenv("XDG_DATA_HOME", m_home);
        qputenv("XDG_DATA_DIRS", m_dirs);
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_home;
    QByteArray m_dirs;
};

TEST(MailShareTest, AMailProgramIsADesktopEntryThatTakesMailtoLinks)
{
    const QByteArray mail = "[Desktop Entry]\nName=Mail\nExec=mail %u\n"
                            "MimeType=text/calendar;x-scheme-handler/mailto;\n";
    const struct {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> entries;
        bool found;
    } cases[] = {
        { "nothing installed", {}, false },
        { "a browser only",
            { { QStringLiteral("system/applications/web.desktop"),
                "[Desktop Entry]\nMimeType=x-scheme-handler/https;\n" } },
            false },
        { "a system mail program", { { QStringLiteral("system/applications/mail.desktop"), mail } },
            true },
        { "one of the user's, in a subfolder",
            { { QStringLiteral("home/applications/sub/mail.desktop"), mail } }, true },
        { "a hidden one",
            { { QStringLiteral("home/applications/mail.desktop"), mail + "Hidden=true\n" } },
            false },
        { "the type in another group",
            { { QStringLiteral("home/applications/mail.desktop"),
                "[Desktop Entry]\nName=Mail\n[Desktop Action compose]\n"
                "MimeType=x-scheme-handler/mailto;\n" } },
            false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Applications desktop(row.entries);
        EXPECT_EQ(MailShare::hasMailProgram(), row.found);
    }
}

QStringList logged;

void keep(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.append(message);
}

TEST(MailShareTest, WithoutAMailProgramNothingIsOpenedAndTheLinkIsNeverLogged)
{
    const Applications none({});
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    int opened = 0;
    // The opener as Qt's behaves without a launcher: it says so, naming the link.
    DesktopLinks desktop([&opened](const QUrl& url) {
        ++opened;
        qWarning("Unable to detect a launcher for '%s'", qPrintable(url.toString()));
        return false;
    });
    const bool sent = desktop.sendByMail(QStringLiteral("Tallykeep vault invitation"), link);
    DesktopLinks launcherless(
        [](const QUrl& url) {
            qWarning("Unable to detect a launcher for '%s'", qPrintable(url.toString()));
            return false;
        },
        [] { return true; });
    const bool launched
        = launcherless.sendByMail(QStringLiteral("Tallykeep vault invitation"), link);
    qWarning("after");
    qInstallMessageHandler(previous);

    EXPECT_FALSE(sent);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(launched);
    // Other messages still pass.
    EXPECT_EQ(logged, QStringList { QStringLiteral("after") });
}

} // namespace
} // namespace tallykeep

#include "MailShareTest.moc"
