// NetworkTransport: the request written out by hand, one connection watched for cancellation,
// silence and the deadline.
#include "transport/NetworkTransport.h"

#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <map>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "hosted/HTTPSyntax.h"
#include "info/InfoDictionary.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "transport/ExtraTrustAnchors.h"
#include "transport/HTTPSConnection.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

constexpr quint16 httpsPort = 443;
// Sessions kept per server: enough for a few requests at once to resume.
constexpr std::size_t maxSessionsPerServer = 4;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The headers that frame the message on its connection, which only the transport writes.
bool isFramingHeader(std::string_view name)
{
    using HTTPSyntax::equalIgnoringCase;
    return equalIgnoringCase(name, "host") || equalIgnoringCase(name, "content-length")
        || equalIgnoringCase(name, "transfer-encoding") || equalIgnoringCase(name, "connection");
}

// The system's anchors, from the system's certificate folders Qt reads. That parses every
// certificate there, so it is done once per process, when a transport with extra anchors first
// connects; the program has one transport, and tests make many.
const QList<QSslCertificate>& systemTrustAnchors()
{
    static const QList<QSslCertificate> anchors = QSslConfiguration::systemCaCertificates();
    return anchors;
}

void append(Bytes& wire, std::string_view text)
{
    wire.insert(wire.end(), text.begin(), text.end());
}

// The request as it goes on the wire, in the wiped type since headers carry tokens; none when a
// method or header could not be sent as it is.
std::optional<Bytes> wireRequest(const HTTPSRequest& request, const QUrl& url, quint16 port)
{
    if (!HTTPSyntax::isToken(request.method)) {
        return std::nullopt;
    }
    // What Qt's own HTTP stack sends: the encoded path and query, the host in ACE form.
    QByteArray target
        = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (port != httpsPort) {
        host += ':' + QByteArray::number(port);
    }
    Bytes wire;
    wire.reserve(1024 + request.body.size());
    append(wire, request.method);
    append(wire, " ");
    append(wire, target.toStdString());
    append(wire, " HTTP/1.1\r\nHost: ");
    append(wire, host.toStdString());
    append(wire, "\r\n");
    for (const auto& [name, value] : request.headers) {
        if (!HTTPSyntax::isToken(name)
            || value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos) {
            return std::nullopt;
        }
        if (isFramingHeader(name)) {
            continue;
        }
        append(wire, name);
        append(wire, ": ");
        append(wire, value);
        append(wire, "\r\n");
    }
    if (!request.body.empty() || (request.method != "GET" && request.method != "HEAD")) {
        append(wire, "Content-Length: " + std::to_string(request.body.size()) + "\r\n");
    }
    // One request per connection: nothing may ever be sent on it again.
    append(wire, "Connection: close\r\n\r\n");
    wire.insert(wire.end(), request.body.begin(), request.body.end());
    return wire;
}

} // namespace

// The resumable sessions of earlier connections, per "host:port", each offered once: a session
// ticket sent twice would let an onlooker link the two connections (RFC 8446, appendix C.4).
class NetworkTransport::Sessions {
public:
    // The newest session for the server, taken out; empty when there is none.
    QByteArray take(const QString& server)
    {
        const auto found = m_tickets.find(server);
        if (found == m_tickets.end() || found->second.empty()) {
            return {};
        }
        QByteArray ticket = std::move(found->second.back());
        found->second.pop_back();
        return ticket;
    }

    void keep(const QString& server, const QByteArray& ticket)
    {
        if (ticket.isEmpty()) {
            return;
        }
        auto& tickets = m_tickets[server];
        if (tickets.size() == maxSessionsPerServer) {
            tickets.erase(tickets.begin());
        }
        tickets.push_back(ticket);
    }

private:
    std::map<QString, std::vector<QByteArray>> m_tickets;
};

TransportSettings TransportSettings::fromInfo(const InfoDictionary& info)
{
    TransportSettings settings;
    const auto path = info.text(InfoKey::extraTrustAnchorsFile);
    if (!path || path->empty()) {
        return settings;
    }
    try {
        settings.extraTrustAnchors = ExtraTrustAnchors::read(*path);
    } catch (const TransportError& error) {
        settings.extraTrustAnchorsError = error;
    }
    return settings;
}

NetworkTransport::NetworkTransport(TransportSettings settings)
    : m_settings(std::move(settings))
    , m_sessions(std::make_shared<Sessions>())
{
    if (m_settings.clock == nullptr) {
        m_settings.clock = &Clock::system();
    }
}

NetworkTransport::~NetworkTransport() = default;

const QSslConfiguration& NetworkTransport::tlsConfiguration()
{
    if (!m_tls) {
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Qt's default drops the session of every connection.
        tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        if (!m_settings.extraTrustAnchors.isEmpty()) {
            // Qt looks the system's anchors up on demand only while the list is its default:
            // any list of our own, added to or not, replaces them. So the extra anchors go in
            // beside the system's.
            tls.setCaCertificates(systemTrustAnchors() + m_settings.extraTrustAnchors);
        }
        tls.setAllowedNextProtocols({ QSslConfiguration::NextProtocolHttp1_1 });
        m_tls = std::move(tls);
    }
    return *m_tls;
}

QCoro::Task<HTTPSReply> NetworkTransport::send(HTTPSRequest request, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    if (m_settings.extraTrustAnchorsError) {
        throw *m_settings.extraTrustAnchorsError;
    }
    if (!HTTPSEndpoint::parse(request.url)) {
        throw TransportError(TransportError::Kind::unsupportedURL);
    }
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        throw TransportError(TransportError::Kind::unsupportedURL);
    }
    const auto port = static_cast<quint16>(url.port(httpsPort));
    auto wire = wireRequest(request, url, port);
    if (!wire) {
        throw TransportError(TransportError::Kind::unknown);
    }

    const QString host = url.host(QUrl::FullyEncoded);
    const QString server = host + u':' + QString::number(port);
    const std::shared_ptr<Sessions> sessions = m_sessions;
    QSslConfiguration tls = tlsConfiguration();
    if (const QByteArray ticket = sessions->take(server); !ticket.isEmpty()) {
        tls.setSessionTicket(ticket);
    }

    const std::unique_ptr<HTTPSConnection, DeleteLater> owned(
        new HTTPSConnection(std::move(tls), request.maxReplySize, request.method == "HEAD"));
    HTTPSConnection* const connection = owned.get();
    const std::unique_ptr<ClockTimer> silence = m_settings.clock->makeTimer();
    const std::unique_ptr<ClockTimer> deadline = m_settings.clock->makeTimer();
    bool timedOut = false;
    bool cancelled = false;
    // The watchers write to this frame: none may outlive it.
    std::vector<QMetaObject::Connection> watchers;
    const auto release = qScopeGuard([&watchers] {
        for (const auto& watcher : watchers) {
            QObject::disconnect(watcher);
        }
    });
    for (ClockTimer* timer : { silence.get(), deadline.get() }) {
        watchers.push_back(
            QObject::connect(timer, &ClockTimer::timeout, connection, [&timedOut, connection] {
                // A reply already read stands, even before its coroutine resumes.
                if (connection->outcome() == HTTPSConnection::Outcome::running) {
                    timedOut = true;
                    connection->abort();
                }
            }));
    }
    watchers.push_back(QObject::connect(connection, &HTTPSConnection::progressed, silence.get(),
        [timer = silence.get(), timeout = request.timeout] { timer->start(timeout); }));
    if (auto* state = cancellation.state()) {
        watchers.push_back(QObject::connect(
            state, &CancellationState::cancelled, connection, [&cancelled, connection] {
                cancelled = true;
                connection->abort();
            }));
    }
    connection->start(host, port, std::move(*wire));
    silence->start(request.timeout);
    deadline->start(request.deadline);

    if (connection->outcome() == HTTPSConnection::Outcome::running) {
        co_await qCoro(connection, &HTTPSConnection::finished);
    }

    silence->stop();
    deadline->stop();
    // However the exchange ended, a session the server gave was verified and can be resumed.
    sessions->keep(server, connection->sessionTicket());
    if (cancelled) {
        throw OperationCancelled();
    }
    if (timedOut) {
        throw TransportError(TransportError::Kind::timedOut);
    }
    switch (connection->outcome()) {
    case HTTPSConnection::Outcome::replied:
        break;
    case HTTPSConnection::Outcome::aborted:
        // Only this transport and the application's end abort a connection.
        throw OperationCancelled();
    case HTTPSConnection::Outcome::failed:
    case HTTPSConnection::Outcome::running:
        throw TransportError(connection->failure());
    }
    HTTPResponseReader& response = connection->response();
    if (response.state() == HTTPResponseReader::State::oversized) {
        co_return HTTPSReply { response.status(), {}, true };
    }
    co_return HTTPSReply { response.status(), response.takeBody(), false };
}

} // namespace tallykeep
