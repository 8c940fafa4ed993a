// HTTPSConnection: one request on a TLS connection of its own, sent once. The socket connects,
// verifies the server, writes the request and reads one response, and the connection is closed.
// Nothing is ever sent again, on this connection or another: a connection that ends before the
// response is whole ends the exchange as a lost connection, since the server may have acted on
// the request. (Qt's HTTP stack sends a request again when its connection closes before any
// reply, POST and PUT included, and has no switch for it: the reason this class exists.)
//
// A TLS session the server hands out on the connection is kept (sessionTicket()), so that the
// next connection to the same server can resume it and skip the certificate exchange; only the
// handshake gets shorter, the request still goes out once on a connection of its own.
#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QSslConfiguration>
#include <optional>

#include "common/Bytes.h"
#include "hosted/HTTPResponseReader.h"
#include "transport/TransportError.h"

class QSslSocket;

namespace tallykeep {

class HTTPSConnection final : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        running,
        // The response was read to its end, or up to the point where it was too large.
        replied,
        failed,
        // Ended by abort().
        aborted,
    };

    // tls: how the server is verified, and any session to resume. maxReplySize bounds the body;
    // bodyless for HEAD.
    HTTPSConnection(
        QSslConfiguration tls, std::size_t maxReplySize, bool bodyless, QObject* parent = nullptr);
    ~HTTPSConnection() override;

    // Connects to the host and, once the connection is secure, writes the request's bytes.
    void start(const QString& host, quint16 port, Bytes request);
    // Closes the connection at once; a running exchange ends as aborted.
    void abort();

    Outcome outcome() const noexcept { return m_outcome; }
    // Why a failed exchange failed.
    TransportError::Kind failure() const noexcept { return m_failure; }
    // The response read, once replied.
    HTTPResponseReader& response() noexcept { return m_response; }
    // The newest resumable session the server gave on this connection (QSslConfiguration's
    // format), or empty. It holds the session's secret: kept in memory only, never shown.
    const QByteArray& sessionTicket() const noexcept { return m_sessionTicket; }

signals:
    // Bytes went out or came in.
    void progressed();
    // Once, when the outcome is set, from the event loop: never from inside the call or the
    // socket signal that ended the exchange, so a waiting coroutine may free what emitted it.
    void finished();

private:
    void writeRequest();
    void keepSession(bool handshakeDone);
    void readAvailable();
    void socketFailed(QAbstractSocket::SocketError error);
    void endOfStream();
    enum class Emission { queued, now };
    void end(Outcome outcome, TransportError::Kind failure = TransportError::Kind::unknown,
        Emission emission = Emission::queued);

    QSslSocket* m_socket = nullptr;
    QSslConfiguration m_tls;
    HTTPResponseReader m_response;
    Bytes m_request;
    Bytes m_scratch;
    QByteArray m_sessionTicket;
    bool m_connected = false;
    Outcome m_outcome = Outcome::running;
    TransportError::Kind m_failure = TransportError::Kind::unknown;
};

} // namespace tallykeep
