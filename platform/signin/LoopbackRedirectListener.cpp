// LoopbackRedirectListener: bounded reading of request heads and the pages that answer them.
#include "signin/LoopbackRedirectListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <utility>

namespace tallykeep {
namespace {

// Where a request's head ends (after its empty line), or -1 while it has not.
qsizetype headEnd(const QByteArray& received)
{
    // Whichever empty line comes first ends the head, with CRLF or bare line feeds. The result
    // counts that line's end too: in "GET / HTTP/1.1\r\n\r\n" the match is at 14 and the result is
    // 18.
    const qsizetype crlf = received.indexOf("\r\n\r\n");
    const qsizetype lf = received.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        return crlf + 4;
    }
    return lf >= 0 ? lf + 2 : -1;
}

// Heading and text go into the HTML unescaped, so pass fixed text here, never anything taken from
// the request.
QByteArray page(const char* status, const char* heading, const char* text)
{
    const QByteArray html = QByteArrayLiteral("<!DOCTYPE html><html lang=\"en\"><head>"
                                              "<meta charset=\"utf-8\"><title>Tallykeep</title>"
                                              "<style>body{font-family:sans-serif;margin:3em}"
                                              "</style></head><body><h1>")
        + heading + "</h1><p>" + text + "</p></body></html>";
    // The address of this page holds the code: it must not be cached or sent on as a referrer.
    return QByteArrayLiteral("HTTP/1.1 ") + status
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(html.size())
        + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
          "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
        + html;
}

QByteArray outcomePage(LoopbackRedirectListener::Outcome outcome)
{
    using Outcome = LoopbackRedirectListener::Outcome;
    switch (outcome) {
    case Outcome::signedIn:
        return page("200 OK", "Signed in", "You can close this page and return to Tallykeep.");
    case Outcome::failed:
        return page("200 OK", "Not signed in",
            "Signing in failed. You can close this page and return to Tallykeep.");
    case Outcome::unknown:
        break;
    }
    return page("200 OK", "Return to Tallykeep",
        "You can close this page. Tallykeep shows whether you are signed in.");
}

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QString path, QString state, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_state(std::move(state))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::accept);
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

bool LoopbackRedirectListener::listen()
{
    // Port 0 lets the system pick a free one. LocalHost is the IPv4 address only, so a redirect
    // URI that names ::1 would not arrive here.
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackRedirectListener::port() const
{
    // Qt gives 0 while the server is not listening, and readFrom closes the server once a code has
    // come, so read the port before that.
    return m_server->serverPort();
}

void LoopbackRedirectListener::close()
{
    m_server->close();
    // drop takes the entry out of m_clients, so the loop takes the front anew each time instead of
    // iterating.
    while (!m_clients.empty()) {
        drop(m_clients.front().socket);
    }
}

void LoopbackRedirectListener::accept()
{
    // One newConnection signal can stand for several pending connections, so take them until none
    // is left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Making room before the insertion keeps the limit: with eight held, a ninth pushes out
        // the first.
        if (m_clients.size() >= maxConnections) {
            drop(m_clients.front().socket);
        }
        // What Qt itself buffers for the socket is bounded as well.
        socket->setReadBufferSize(maxRequestSize);
        m_clients.push_back({ socket, {} });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
        // This is also how an answered connection leaves m_clients, and how a waiting browser that
        // goes away stops being waited for.
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void LoopbackRedirectListener::readFrom(QTcpSocket* socket)
{
    const auto client = std::find_if(m_clients.begin(), m_clients.end(),
        [socket](const Client& candidate) { return candidate.socket == socket; });
    if (client == m_clients.end() || client->answered) {
        return;
    }
    // Reads up to one byte past the limit, to tell a full buffer from an overlong one: after 8000
    // bytes it takes at most 193 more. A head of exactly 8192 bytes still passes.
    client->received += socket->read(maxRequestSize + 1 - client->received.size());
    const qsizetype end = headEnd(client->received);
    if (end < 0 || end > maxRequestSize) {
        if (client->received.size() > maxRequestSize) {
            drop(socket);
        }
        return;
    }
    std::optional<QString> code;
    const QByteArray page = answer(client->received.left(end), code);
    // Both changes to the entry must come before any drop below, which erases from m_clients and
    // leaves this iterator invalid.
    client->answered = true;
    client->received.clear();
    // A refusal counts as the first redirect too. Later requests with the right state get a page
    // but emit nothing.
    if (code && !m_redirected) {
        m_redirected = true;
        if (code->isEmpty()) {
            reply(socket, page);
        } else {
            // The browser waits for the outcome. The sign-in has what it came for: nobody else
            // gets in any more.
            m_waiting = socket;
            m_server->close();
            // Collected first, because drop erases from m_clients and would break a loop over it.
            std::vector<QTcpSocket*> others;
            for (const Client& other : m_clients) {
                if (other.socket != socket) {
                    others.push_back(other.socket);
                }
            }
            for (QTcpSocket* other : others) {
                drop(other);
            }
        }
        // Queued, so that a receiver may close or delete the listener without pulling the socket
        // from under its own readyRead. Qt discards the call if the listener is gone by then.
        QMetaObject::invokeMethod(
            this, [this, code = *code] { emit redirected(code); }, Qt::QueuedConnection);
        return;
    }
    reply(socket, page);
}

void LoopbackRedirectListener::answerBrowser(Outcome outcome)
{
    if (m_waiting != nullptr) {
        // m_waiting is cleared before the reply, so a second call finds nobody, and a disconnect
        // during the reply meets no stale pointer.
        reply(std::exchange(m_waiting, nullptr), outcomePage(outcome));
    }
}

void LoopbackRedirectListener::reply(QTcpSocket* socket, const QByteArray& page)
{
    socket->write(page);
    // Into the system's buffer now, so that closing the listener right after cannot lose it.
    socket->flush();
    // Closes after pending bytes are written. It can emit disconnected at once and so run drop, so
    // nothing here may touch m_clients entries afterwards.
    socket->disconnectFromHost();
}

QByteArray LoopbackRedirectListener::answer(
    const QByteArray& head, std::optional<QString>& code) const
{
    // "GET /path?query HTTP/1.1".
    const QList<QByteArray> parts = head.left(head.indexOf('\n')).trimmed().split(' ');
    const QByteArray target = parts.size() == 3 ? parts[1] : QByteArray();
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    const QUrlQuery query(
        QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1)));
    // Leaves code unset, which tells readFrom that this was not the redirect. A browser's request
    // for an icon, for example, ends here and the wait goes on.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.")
        || QString::fromLatin1(path) != m_path
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
        return page("404 Not Found", "Not found", "This page is not part of a sign-in.");
    }
    // A missing code and an empty one both give an empty string, so a redirect with only an error
    // and our state counts as a refusal.
    code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code->isEmpty()) {
        return page("200 OK", "Not signed in", "You can close this page and return to Tallykeep.");
    }
    // Our redirect again, after the first: only the first one's browser hears the outcome.
    return outcomePage(Outcome::unknown);
}

void LoopbackRedirectListener::drop(QTcpSocket* socket)
{
    if (socket == m_waiting) {
        m_waiting = nullptr;
    }
    std::erase_if(m_clients, [socket](const Client& client) { return client.socket == socket; });
    // Disconnected before the abort, which can emit disconnected and would enter drop again.
    // deleteLater, because drop may be running inside one of this socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace tallykeep
