// NetworkTransport: one request on the manager, watched for cancellation, silence and size.
#include "transport/NetworkTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <vector>

#include <qcoro/qcoronetworkreply.h>

#include "info/InfoDictionary.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/RejectRedirects.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

// What the reply's watchers saw while it ran.
struct Watch {
    Bytes body;
    std::size_t limit = 0;
    bool cancelled = false;
    bool timedOut = false;
    bool oversized = false;
};

TransportError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportError::Kind::cannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return TransportError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportError::Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportError::Kind::secureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return TransportError::Kind::badServerResponse;
    default:
        return TransportError::Kind::unknown;
    }
}

// Errors of the connection itself; the others only restate an HTTP status the reply carries
// (Qt reports a 400 as ProtocolInvalidOperationError).
bool failedBeforeReply(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

// Aborts from the event loop: an abort finishes the reply at once, and the awaiting coroutine
// must not resume (and free the timer or the state that is emitting) inside the signal that
// asked for it.
void abortLater(QNetworkReply& reply)
{
    QMetaObject::invokeMethod(
        &reply,
        [&reply] {
            if (reply.isRunning()) {
                reply.abort();
            }
        },
        Qt::QueuedConnection);
}

// Reads what arrived into the watch's buffer, or marks the reply oversized and stops it.
void drain(QNetworkReply& reply, Watch& watch)
{
    const qint64 available = reply.bytesAvailable();
    if (available <= 0 || watch.oversized) {
        return;
    }
    if (static_cast<std::size_t>(available) > watch.limit - watch.body.size()) {
        watch.oversized = true;
        watch.body.clear();
        abortLater(reply);
        return;
    }
    const std::size_t start = watch.body.size();
    watch.body.resize(start + static_cast<std::size_t>(available));
    const qint64 read = reply.read(reinterpret_cast<char*>(watch.body.data() + start), available);
    watch.body.resize(start + static_cast<std::size_t>(read > 0 ? read : 0));
}

QNetworkRequest networkRequest(const HTTPSRequest& request, const TransportSettings& settings)
{
    QNetworkRequest network(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    RejectRedirects::apply(network);
    network.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    network.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    network.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    network.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) {
        network.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.extraTrustAnchors.isEmpty()) {
        tls.addCaCertificates(settings.extraTrustAnchors);
    }
    network.setSslConfiguration(tls);
    return network;
}

} // namespace

TransportSettings TransportSettings::fromInfo(const InfoDictionary& info)
{
    TransportSettings settings;
    const auto path = info.text(InfoKey::extraTrustAnchorsFile);
    if (!path || path->empty()) {
        return settings;
    }
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly)) {
        return settings;
    }
    const QByteArray pem = file.read(NetworkTransport::maxTrustAnchorsFileSize + 1);
    if (pem.size() <= NetworkTransport::maxTrustAnchorsFileSize) {
        settings.extraTrustAnchors = QSslCertificate::fromData(pem, QSsl::Pem);
    }
    return settings;
}

NetworkTransport::NetworkTransport(TransportSettings settings)
    : m_settings(std::move(settings))
{
    if (m_settings.clock == nullptr) {
        m_settings.clock = &Clock::system();
    }
}

NetworkTransport::~NetworkTransport()
{
    delete m_manager.data();
}

std::shared_ptr<NetworkTransport> NetworkTransport::bundled()
{
    return std::make_shared<NetworkTransport>(
        TransportSettings::fromInfo(InfoDictionary::bundled()));
}

QNetworkAccessManager& NetworkTransport::manager()
{
    if (!m_manager) {
        // A child of the application, so that it goes before Qt's own teardown even when this
        // transport lives on in a static.
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Closing its TLS connections needs the application still whole: a manager deleted
        // with the application's children warns about it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
            m_manager.data(), &QObject::deleteLater);
        RejectRedirects::apply(*m_manager);
        m_manager->setCookieJar(nullptr);
        m_manager->setCache(nullptr);
        m_manager->setStrictTransportSecurityEnabled(false);
    }
    return *m_manager;
}

QCoro::Task<HTTPSReply> NetworkTransport::send(HTTPSRequest request, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    if (!HTTPSEndpoint::parse(request.url)) {
        throw TransportError(TransportError::Kind::unsupportedURL);
    }
    const QNetworkRequest network = networkRequest(request, m_settings);
    if (!network.url().isValid()) {
        throw TransportError(TransportError::Kind::unsupportedURL);
    }
    // The manager reads the body from our wiped buffer, which outlives the reply.
    const QByteArray body
        = QByteArray::fromRawData(reinterpret_cast<const char*>(request.body.data()),
            static_cast<qsizetype>(request.body.size()));
    const QByteArray method = QByteArray::fromStdString(request.method);
    QNetworkAccessManager& sender = manager();
    QNetworkReply* const reply = method == "GET" ? sender.get(network)
        : method == "PUT"                        ? sender.put(network, body)
        : method == "POST"                       ? sender.post(network, body)
                                                 : sender.sendCustomRequest(network, method, body);

    Watch watch;
    watch.limit = request.maxReplySize;
    const std::unique_ptr<ClockTimer> silence = m_settings.clock->makeTimer();
    const auto timeout = request.timeout;
    std::vector<QMetaObject::Connection> connections;
    const auto release = qScopeGuard([&connections, reply] {
        for (const auto& connection : connections) {
            QObject::disconnect(connection);
        }
        reply->deleteLater();
    });
    const auto stop = [reply] { abortLater(*reply); };
    connections.push_back(
        QObject::connect(silence.get(), &ClockTimer::timeout, reply, [&watch, stop] {
            watch.timedOut = true;
            stop();
        }));
    connections.push_back(
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&watch, reply] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toULongLong() > watch.limit) {
                watch.oversized = true;
                abortLater(*reply);
            }
        }));
    connections.push_back(QObject::connect(
        reply, &QNetworkReply::readyRead, reply, [&watch, reply, timer = silence.get(), timeout] {
            timer->start(timeout);
            drain(*reply, watch);
        }));
    connections.push_back(QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
        [timer = silence.get(), timeout] { timer->start(timeout); }));
    if (auto* state = cancellation.state()) {
        connections.push_back(
            QObject::connect(state, &CancellationState::cancelled, reply, [&watch, stop] {
                watch.cancelled = true;
                stop();
            }));
    }
    silence->start(timeout);
    if (cancellation.isCancelled()) {
        watch.cancelled = true;
        stop();
    }

    co_await reply;

    silence->stop();
    if (watch.cancelled) {
        throw OperationCancelled();
    }
    if (watch.timedOut) {
        throw TransportError(TransportError::Kind::timedOut);
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (watch.oversized) {
        co_return HTTPSReply { status, {}, true };
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) {
        // Only this transport aborts its replies; the manager went away with the application.
        throw OperationCancelled();
    }
    if ((error != QNetworkReply::NoError && failedBeforeReply(error)) || status == 0) {
        throw TransportError(kindOf(error));
    }
    drain(*reply, watch);
    if (watch.oversized) {
        co_return HTTPSReply { status, {}, true };
    }
    co_return HTTPSReply { status, std::move(watch.body), false };
}

} // namespace tallykeep
