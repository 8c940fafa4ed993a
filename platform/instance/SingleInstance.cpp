// The single-instance handoff over a QLocalServer socket file in a private folder.
#include "instance/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instance/LinkFrame.h"
#include "process/Wipe.h"

namespace tallykeep {

namespace {

// Lets one process own a local socket and later launches hand it their link. start() checks the
// folder, then tries the file lock: the winner listens, and its event loop takes each connection
// through accept() and readFrom() to linkReceived. A launch that gets no lock frames its link and
// sends it through forward(), which blocks and needs no event loop. Both sides share this one-byte
// answer, and forward() counts the link as delivered only when it arrives.
constexpr char acknowledgement = 1;
// A launch waits this long for the running instance, which may itself still be starting.
constexpr int handoffMilliseconds = 5000;
// A connection that has not delivered its link by then is dropped.
constexpr int receiveMilliseconds = 5000;

} // namespace

QString SingleInstance::defaultFolder(const QString& bundleIdentifier)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(bundleIdentifier);
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket closes before the lock is released: closing removes the socket file, which by
    // then could belong to a successor that had won the lock.
    if (m_server) {
        m_server->close();
    }
    if (m_lock >= 0) {
        ::close(m_lock);
    }
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.socket"));
}

SingleInstance::Role SingleInstance::start(const QString& link)
{
    // A repeated call must not reach tryLock(): flock treats a second open of the file as a rival
    // even within one process, so this instance would try to forward to itself.
    if (m_server) {
        return Role::first;
    }
    if (!ensureFolder()) {
        return Role::unavailable;
    }
    if (tryLock()) {
        return listen() ? Role::first : Role::unavailable;
    }
    QByteArray text = link.toUtf8();
    const auto frame = LinkFrame::write(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // Wiped before the frame is tested, so that the early return for a long link is covered too.
    wipe(text);
    if (!frame) {
        return Role::linkTooLong;
    }
    return forward(*frame) ? Role::forwarded : Role::unavailable;
}

bool SingleInstance::ensureFolder() const
{
    const QByteArray path = QFile::encodeName(m_folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status { };
    // Someone else's folder, or a link to one, would let them take or read our socket.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid()) {
        return false;
    }
    // The mask picks the group and other bits: 0755 leaves 0055 and is tightened to 0700, while
    // 0700 leaves 0 and needs no chmod.
    return (status.st_mode & 0077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

bool SingleInstance::tryLock()
{
    const QByteArray path
        = QFile::encodeName(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    // Close-on-exec matters here: a child program inheriting the descriptor would keep the lock
    // alive after this process ends.
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    // The descriptor stays open because closing it would release the lock.
    m_lock = descriptor;
    return true;
}

bool SingleInstance::listen()
{
    // Holding the lock, any socket file there is a crashed process's.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        // A non-null m_server means listening, which start() relies on.
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::forward(ByteView frame) const
{
    // One deadline covers all the steps: if connecting takes 2000 ms, 3000 ms remain for writing
    // and the answer.
    const QDeadlineTimer deadline(handoffMilliseconds);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // The lock's holder has not started listening yet.
        QThread::msleep(50);
    }
    socket.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    // One wait may send only part of the frame, so it repeats until the buffer is empty.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == acknowledgement;
}

void SingleInstance::accept()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (auto* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // With the socket as context, the timer lapses if the socket is deleted first.
        QTimer::singleShot(receiveMilliseconds, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected, and no further signal would
        // announce them.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    // Peeked, so that an incomplete frame stays in the socket until the rest arrives.
    QByteArray received = socket->peek(socket->bytesAvailable());
    const LinkFrame::Reading reading
        = LinkFrame::read(ByteView(reinterpret_cast<const std::uint8_t*>(received.constData()),
            static_cast<std::size_t>(received.size())));
    wipe(received);
    switch (reading.state) {
    case LinkFrame::Reading::State::incomplete:
        return;
    case LinkFrame::Reading::State::refused:
        // Dropped without an answer, which ends the sender's wait early and makes its forward()
        // fail.
        socket->abort();
        return;
    case LinkFrame::Reading::State::complete:
        break;
    }
    // Removes the peeked bytes, so that a later readyRead cannot deliver the same link twice.
    received = socket->readAll();
    wipe(received);
    QString link
        = QString::fromUtf8(reading.link.data(), static_cast<qsizetype>(reading.link.size()));
    socket->write(&acknowledgement, 1);
    // Disconnecting lets the pending answer byte go out first, where abort() would discard it.
    socket->disconnectFromServer();
    emit linkReceived(link);
    wipe(link);
}

} // namespace tallykeep
