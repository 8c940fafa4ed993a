// NetworkTransport: the program's HTTPSTransport. Each request goes out once, on a TLS connection
// of its own that closes after the one response (HTTPSConnection): never sent again, not even
// when the connection closes before any reply, since the service may have acted on it. Every
// request verifies TLS against the system's trust anchors plus any configured extra ones, follows
// no redirect, keeps no cache or cookies, is aborted after 20 seconds without progress and 60
// seconds in all, and reads its reply only up to the request's size limit. Nothing of a request
// or reply is logged.
//
// A connection resumes a TLS session an earlier connection of this transport got from the same
// host and port, so that only the first one per server pays for the certificate exchange. The
// sessions stay in this transport, whose trust anchors never change: a session verified under one
// set of anchors is never offered under another.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <memory>
#include <optional>

#include "transport/HTTPSTransport.h"
#include "transport/TransportError.h"

namespace tallykeep {

class Clock;
class InfoDictionary;

struct TransportSettings {
    // Trusted in addition to the system's anchors, never instead of them; verification stays on.
    // For a test service or a self-hosted service with a private certificate authority.
    QList<QSslCertificate> extraTrustAnchors;
    // Times the silence and the deadline; must outlive the transport.
    const Clock* clock = nullptr;
    // Why the configured extra anchors cannot be used. Every request then fails with it before
    // anything is sent: trusting the system's anchors alone, the intended service would fail with
    // a TLS error that points nowhere.
    std::optional<TransportError> extraTrustAnchorsError = std::nullopt;

    // The certificates of the file the Info key "ExtraTrustAnchorsFile" names, read now (absent
    // or empty in the shipped configuration: no extra anchors), on the system clock. A file that
    // ExtraTrustAnchors::read refuses gives extraTrustAnchorsError instead.
    static TransportSettings fromInfo(const InfoDictionary& info);
};

class NetworkTransport final : public HTTPSTransport {
public:
    explicit NetworkTransport(TransportSettings settings = {});
    ~NetworkTransport() override;
    NetworkTransport(const NetworkTransport&) = delete;
    NetworkTransport& operator=(const NetworkTransport&) = delete;

    // Throws TransportError and OperationCancelled as HTTPSTransport says. The transport writes
    // the framing headers itself (Host, Content-Length, Connection); a caller's are not sent. A
    // method or header that could not be sent as it is (a line break in a value) fails with an
    // unknown error before anything is sent, and so does every request, with the settings'
    // extraTrustAnchorsError, when the extra anchors could not be used.
    QCoro::Task<HTTPSReply> send(HTTPSRequest request, CancellationToken cancellation) override;

    // What every connection's TLS starts from (a resumed session aside); made on first use, on
    // the main thread.
    const QSslConfiguration& tlsConfiguration();

private:
    class Sessions;

    TransportSettings m_settings;
    // Shared with the requests in flight, which may end after the transport.
    std::shared_ptr<Sessions> m_sessions;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace tallykeep
