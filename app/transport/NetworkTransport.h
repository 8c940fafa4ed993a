// NetworkTransport: the program's HTTPSTransport over QNetworkAccessManager, one per kind of
// client (the identity platform, the snapshot interface, ...), each manager made on first use on
// the main thread. Every request refuses redirects, bypasses the cache and the cookie jar (the
// manager keeps nothing on disk and holds no credentials), verifies TLS against the system's
// trust anchors plus any configured extra ones, is aborted after 20 seconds without progress and
// reads its reply only up to the request's size limit. Nothing of a request or reply is logged.
#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <memory>

#include "transport/HTTPSTransport.h"

class QNetworkAccessManager;

namespace tallykeep {

class Clock;
class InfoDictionary;

struct TransportSettings {
    // Trusted in addition to the system's anchors, never instead of them; verification stays on.
    // For a test service or a self-hosted service with a private certificate authority.
    QList<QSslCertificate> extraTrustAnchors;
    // Times the timeout; must outlive the transport.
    const Clock* clock = nullptr;

    // The PEM certificates of the file the Info key "ExtraTrustAnchorsFile" names (absent in the
    // shipped configuration; an unreadable file adds none), on the system clock.
    static TransportSettings fromInfo(const InfoDictionary& info);
};

class NetworkTransport final : public HTTPSTransport {
public:
    static constexpr qint64 maxTrustAnchorsFileSize = 1024 * 1024;

    explicit NetworkTransport(TransportSettings settings = {});
    ~NetworkTransport() override;
    NetworkTransport(const NetworkTransport&) = delete;
    NetworkTransport& operator=(const NetworkTransport&) = delete;

    // Throws TransportError and OperationCancelled as HTTPSTransport says.
    QCoro::Task<HTTPSReply> send(HTTPSRequest request, CancellationToken cancellation) override;

    // A new transport with the settings of the Info dictionary beside the executable.
    static std::shared_ptr<NetworkTransport> bundled();

private:
    QNetworkAccessManager& manager();

    TransportSettings m_settings;
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace tallykeep
