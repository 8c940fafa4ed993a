// SingleInstance: one running process per user and bundle identifier. The first process listens
// on a local socket in a 0700 folder of ours under $XDG_RUNTIME_DIR; a later launch hands the
// link it was opened with to that process, waits for its acknowledgement and exits, so a link
// clicked in the browser reaches the window that is already open.
//
// Who is first is decided by an exclusive lock on a file beside the socket, held for the life of
// the process. The kernel drops it when a process dies, so a socket file left by a crashed
// process is known to be stale and is replaced. The link travels as one LinkFrame (core/instance/);
// the first process answers one byte once it has taken the link.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "common/Bytes.h"
#include "instance/LinkFrame.h"

class QLocalServer;
class QLocalSocket;

namespace tallykeep {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This is the running instance now; links of later launches arrive by linkReceived.
        first,
        // The running instance took the link; this process should exit.
        forwarded,
        // A running instance holds the lock, but the link is longer than maxLinkSize bytes of
        // UTF-8 and was not sent; this process should say so and exit.
        linkTooLong,
        // Neither: the folder, the lock or the socket could not be used, or the running
        // instance did not take the link.
        unavailable,
    };

    static constexpr qsizetype maxLinkSize = LinkFrame::maxLinkSize;

    // Our folder in the user's runtime directory, named after the bundle identifier.
    static QString defaultFolder(const QString& bundleIdentifier);

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks, for a few seconds at most, while a link is handed over; call it before the event
    // loop starts. The link may be empty when the launch had none. The copies of the link made
    // for the hand-off are wiped once it is over.
    Role start(const QString& link);

    QString socketPath() const;

signals:
    // A later launch's link; empty when that launch had none. Never logged; the buffers it came
    // in are wiped once the connected slots have returned.
    void linkReceived(const QString& link);

private:
    bool ensureFolder() const;
    bool tryLock();
    bool listen();
    bool forward(ByteView frame) const;
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_folder;
    int m_lock = -1;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tallykeep
