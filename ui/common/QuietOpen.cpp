// QuietOpen: the message handler is swapped only for the synchronous call of the opener, on the
// main thread; a message of another thread meanwhile still reaches the previous handler unless it
// names the link. Qt's message handler is one for the process, hence the state here.
#include "common/QuietOpen.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace tallykeep {
namespace {

struct Quiet {
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    QString link;
    QString encodedLink;
};

Quiet& quiet()
{
    static Quiet state;
    return state;
}

void dropLinkMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler forward = nullptr;
    {
        Quiet& state = quiet();
        const QMutexLocker lock(&state.mutex);
        if (message.contains(state.link) || message.contains(state.encodedLink)) {
            return;
        }
        forward = state.previous;
    }
    if (forward) {
        forward(type, context, message);
    }
}

} // namespace

bool openQuietly(const std::function<bool(const QUrl&)>& opener, const QUrl& url)
{
    Quiet& state = quiet();
    {
        const QMutexLocker lock(&state.mutex);
        state.link = url.toString();
        state.encodedLink = QString::fromLatin1(url.toEncoded());
        state.previous = qInstallMessageHandler(dropLinkMessages);
    }
    const bool opened = opener(url);
    const QMutexLocker lock(&state.mutex);
    qInstallMessageHandler(state.previous);
    state.link.clear();
    state.encodedLink.clear();
    return opened;
}

} // namespace tallykeep
