// HTTPSConnection: the socket's signals mapped onto one outcome, set once.
#include "transport/HTTPSConnection.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <algorithm>

namespace tallykeep {
namespace {

// What one read from the socket takes at most.
constexpr qint64 readSize = 64 * 1024;

// Maps a socket error to the kind of failure reported. Only NetworkError depends on how far the
// attempt got: before the TCP connection stood it gives cannotConnect, afterwards connectionLost.
// Errors not listed become unknown.
TransportError::Kind kindOf(QAbstractSocket::SocketError error, bool connected)
{
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return TransportError::Kind::secureConnectionFailed;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return TransportError::Kind::timedOut;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return TransportError::Kind::connectionLost;
    case QAbstractSocket::NetworkError:
        return connected ? TransportError::Kind::connectionLost
                         : TransportError::Kind::cannotConnect;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::TemporaryError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyProtocolError:
        return TransportError::Kind::cannotConnect;
    default:
        return TransportError::Kind::unknown;
    }
}

} // namespace

HTTPSConnection::HTTPSConnection(
    QSslConfiguration tls, std::size_t maxReplySize, bool bodyless, QObject* parent)
    : QObject(parent)
    , m_tls(std::move(tls))
    , m_response(maxReplySize, bodyless)
{
}

HTTPSConnection::~HTTPSConnection()
{
    // The socket is null when start was never called. Its signals are disconnected before the
    // abort, because abort can emit disconnected at once and would otherwise call endOfStream on
    // an object being destroyed.
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Keeps the request until the handshake is done and connects every signal before the connection
// begins, so no early event is missed. The outcome then comes from whichever handler reaches end()
// first.
void HTTPSConnection::start(const QString& host, quint16 port, Bytes request)
{
    m_request = std::move(request);
    m_socket = new QSslSocket(this);
    m_socket->setSslConfiguration(m_tls);
    // Set at the TCP connection, before the TLS handshake; socketFailed hands it to kindOf.
    connect(m_socket, &QAbstractSocket::connected, this, [this] { m_connected = true; });
    connect(m_socket, &QSslSocket::encrypted, this, &HTTPSConnection::writeRequest);
    connect(m_socket, &QSslSocket::encrypted, this, [this] { keepSession(true); });
    connect(m_socket, &QSslSocket::newSessionTicketReceived, this, [this] { keepSession(false); });
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HTTPSConnection::progressed);
    connect(m_socket, &QIODevice::readyRead, this, &HTTPSConnection::readAvailable);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HTTPSConnection::endOfStream);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HTTPSConnection::socketFailed);
    if (auto* application = QCoreApplication::instance()) {
        // As the application quits the waiting coroutine resumes there and then: what is posted
        // from now on may never be delivered.
        connect(application, &QCoreApplication::aboutToQuit, this,
            [this] { end(Outcome::aborted, TransportError::Kind::unknown, Emission::now); });
    }
    // Certificate errors are never ignored: the handshake fails with them.
    m_socket->connectToHostEncrypted(host, port);
}

void HTTPSConnection::abort()
{
    end(Outcome::aborted);
}

void HTTPSConnection::writeRequest()
{
    // Once an outcome is set, end() has already emptied the request and aborted the socket, so
    // there is nothing left to send.
    if (m_outcome != Outcome::running) {
        return;
    }
    m_socket->write(
        reinterpret_cast<const char*>(m_request.data()), static_cast<qint64>(m_request.size()));
    // The socket holds its own copy now.
    m_request = Bytes();
}

void HTTPSConnection::keepSession(bool handshakeDone)
{
    // Up to TLS 1.2 the session is whole when the handshake ends. A TLS 1.3 server sends its
    // tickets after the handshake, and the session Qt holds before them cannot be resumed.
    if (handshakeDone && m_socket->sessionProtocol() == QSsl::TlsV1_3) {
        return;
    }
    QByteArray ticket = m_socket->sslConfiguration().sessionTicket();
    // An empty ticket leaves an earlier one in place; when a server sends several, the latest one
    // read is kept.
    if (!ticket.isEmpty()) {
        m_sessionTicket = std::move(ticket);
    }
}

void HTTPSConnection::readAvailable()
{
    // Reads in pieces of at most readSize until the socket has no more or end() changes the
    // outcome. With 150,000 bytes waiting, the passes take 65,536, 65,536 and 18,928 bytes.
    while (m_outcome == Outcome::running) {
        const qint64 available = std::min(m_socket->bytesAvailable(), readSize);
        if (available <= 0) {
            return;
        }
        m_scratch.resize(static_cast<std::size_t>(available));
        const qint64 read = m_socket->read(reinterpret_cast<char*>(m_scratch.data()), available);
        if (read <= 0) {
            return;
        }
        emit progressed();
        switch (m_response.read(ByteView(m_scratch.data(), static_cast<std::size_t>(read)))) {
        case HTTPResponseReader::State::reading:
            break;
        case HTTPResponseReader::State::complete:
        // An oversized reply also ends as replied, not failed; m_response holds the state that
        // tells the two apart. Ending here aborts the socket, so the rest is not read.
        case HTTPResponseReader::State::oversized:
            end(Outcome::replied);
            break;
        case HTTPResponseReader::State::malformed:
            end(Outcome::failed, TransportError::Kind::badServerResponse);
            break;
        }
    }
}

void HTTPSConnection::socketFailed(QAbstractSocket::SocketError error)
{
    // A close by the server is not a failure in itself, as it may be what marks the end of the
    // reply; endOfStream decides.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        endOfStream();
    } else {
        end(Outcome::failed, kindOf(error, m_connected));
    }
}

// Takes in what the socket still buffers before asking the reader whether the reply is whole
// without more bytes. A close can arrive here twice, through errorOccurred and disconnected; the
// second call finds the outcome set and does nothing.
void HTTPSConnection::endOfStream()
{
    readAvailable();
    if (m_outcome != Outcome::running) {
        return;
    }
    if (m_response.finish() == HTTPResponseReader::State::complete) {
        end(Outcome::replied);
    } else {
        end(Outcome::failed, TransportError::Kind::connectionLost);
    }
}

void HTTPSConnection::end(Outcome outcome, TransportError::Kind failure, Emission emission)
{
    // The first ending wins; later ones change nothing and emit no second finished.
    if (m_outcome != Outcome::running) {
        return;
    }
    // Has to be set before the abort below, whose disconnected signal can re-enter endOfStream;
    // that call then returns without replacing the outcome.
    m_outcome = outcome;
    m_failure = failure;
    m_request = Bytes();
    if (m_socket != nullptr) {
        m_socket->abort();
    }
    if (emission == Emission::now) {
        emit finished();
    } else {
        // Queued so that finished is not emitted inside the caller of abort() or a socket signal.
        // With this object as context, the call is dropped if the connection is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
    }
}

} // namespace tallykeep
