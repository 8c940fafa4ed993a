// The single-instance handoff over real local sockets, with the later launches as real processes.
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "InstanceChild.h"
#include "instance/SingleInstance.h"

namespace tallykeep {
namespace {

using instancetest::InstanceChild;
using Role = SingleInstance::Role;

// Gives each test a temporary directory of its own, so sockets of different tests cannot meet. The
// tests play the first instance either in this process, where a signal spy sees the links, or in a
// "serve" child that can be killed.
class SingleInstanceTest : public testing::Test {
protected:
    // Short enough for a socket address.
    QTemporaryDir m_base { QStringLiteral("/tmp/tk-instance-XXXXXX") };
    // Only a path: the fixture does not create the folder. It is initialised from m_base and so
    // must stay declared after it.
    QString m_folder = m_base.filePath(QStringLiteral("app"));
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsLinkToTheFirstAndExits)
{
    // A folder left readable to others is made private before the socket goes in.
    ASSERT_EQ(::mkdir(QFile::encodeName(m_folder).constData(), 0755), 0);
    SingleInstance first(m_folder);
    ASSERT_EQ(first.start(QString()), Role::first);
    QSignalSpy received(&first, &SingleInstance::linkReceived);

    // An ordinary link, one with a non-ASCII character, none at all, and one of exactly the
    // permitted size. The empty one must still produce a signal, since a launch without a link is
    // also handed over.
    const QString links[] = {
        QStringLiteral("otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example"),
        QStringLiteral("tallykeep://invite/#QVI-caf\u00e9"),
        QString(),
        QString(SingleInstance::maxLinkSize, QLatin1Char('a')),
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.left(40).toStdString());
        InstanceChild later(QStringLiteral("launch"), m_folder, link);
        // role() runs this process's event loop while it waits, which lets the first instance
        // serve the child.
        EXPECT_EQ(later.role(), QStringLiteral("forwarded"));
        EXPECT_EQ(later.finish(), 0);
        // The signal may already have come during role() or finish(); wait() alone would then wait
        // for a second one and fail.
        ASSERT_TRUE(received.count() > 0 || received.wait());
        // Taking the entry out leaves the spy empty for the next link.
        EXPECT_EQ(received.takeFirst().at(0).toString(), link);
    }

    struct stat folder { };
    ASSERT_EQ(::stat(QFile::encodeName(m_folder).constData(), &folder), 0);
    // The mask drops the file type bits, leaving the permissions: 0755 from mkdir must have become
    // 0700.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(first.socketPath()).exists());
}

TEST_F(SingleInstanceTest, TheSocketOfACrashedInstanceIsTakenOver)
{
    InstanceChild crashed(QStringLiteral("serve"), m_folder);
    // The role is printed after start() returns, so the child owns the socket before it is killed.
    ASSERT_EQ(crashed.role(), QStringLiteral("first"));
    crashed.crash();
    SingleInstance first(m_folder);
    // Proves that a stale socket file is really there; without it the takeover below would show
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(first.socketPath()));

    ASSERT_EQ(first.start(QString()), Role::first);
    QSignalSpy received(&first, &SingleInstance::linkReceived);
    InstanceChild later(QStringLiteral("launch"), m_folder, QStringLiteral("otpauth://totp/a"));
    EXPECT_EQ(later.role(), QStringLiteral("forwarded"));
    ASSERT_TRUE(received.count() > 0 || received.wait());
    EXPECT_EQ(received.takeFirst().at(0).toString(), QStringLiteral("otpauth://totp/a"));
}

TEST_F(SingleInstanceTest, ALaunchWhileTheFirstRunsIsNeverFirst)
{
    InstanceChild running(QStringLiteral("serve"), m_folder);
    ASSERT_EQ(running.role(), QStringLiteral("first"));

    SingleInstance later(m_folder);
    // The running one takes the link only from its own event loop, which is another process's.
    EXPECT_EQ(later.start(QStringLiteral("otpauth://totp/a")), Role::forwarded);
}

TEST_F(SingleInstanceTest, ALinkOverTheLimitIsNotSentAndTheLaunchIsToldSo)
{
    SingleInstance first(m_folder);
    ASSERT_EQ(first.start(QString()), Role::first);
    QSignalSpy received(&first, &SingleInstance::linkReceived);

    // Counted in bytes of UTF-8: a two-byte character over half the limit is too long too.
    for (const QString& link : { QString(SingleInstance::maxLinkSize + 1, QLatin1Char('a')),
             QString(SingleInstance::maxLinkSize / 2 + 1, QChar(0xE9)) }) {
        // Half the limit, rounded down, plus one character of two bytes always exceeds the limit:
        // a limit of 100 would give 51 characters and 102 bytes.
        InstanceChild later(QStringLiteral("launch"), m_folder, link);
        EXPECT_EQ(later.role(), QStringLiteral("linkTooLong"));
        EXPECT_EQ(later.finish(), 0);
    }
    // Gives a link sent by mistake time to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);
}

// Builds a raw message: the length as four big-endian bytes, then the body. The length is passed
// separately so that it can disagree with the body; frame(3, "abc") gives 00 00 00 03 61 62 63.
QByteArray frame(quint32 length, const QByteArray& body)
{
    char header[4];
    qToBigEndian(length, header);
    return QByteArray(header, 4) + body;
}

TEST_F(SingleInstanceTest, RefusesMessagesThatAreNotOneBoundedLink)
{
    SingleInstance first(m_folder);
    ASSERT_EQ(first.start(QString()), Role::first);
    QSignalSpy received(&first, &SingleInstance::linkReceived);

    const auto limit = static_cast<quint32>(SingleInstance::maxLinkSize);
    // The first two announce more than they send, so they must be refused on the length alone, as
    // the rest never comes. The byte ff cannot occur in UTF-8. In the last, each frame would be
    // valid by itself.
    const std::pair<const char*, QByteArray> cases[] = {
        { "longer than the limit", frame(limit + 1, QByteArray(1024, 'a')) },
        { "far longer", frame(0xffffffffu, QByteArray("otpauth://")) },
        { "not UTF-8", frame(3, QByteArray::fromHex("61ff62")) },
        { "more than one frame", frame(1, "a") + frame(1, "b") },
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        // Both ends live in this thread, so the wait has to run the event loop for the server to
        // read and disconnect.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        // A refused sender gets no reply bytes.
        EXPECT_EQ(socket.bytesAvailable(), 0);
    }
    // The server dropped each connection after reading what it was sent; nothing is still due.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
}

} // namespace
} // namespace tallykeep
