// FeedServer: a loopback HTTPS server on cpp-httplib with a certificate made at start, answering
// every request with one canned reply, for the update checks, or with a body that trickles in for
// as long as the client reads. Also the Ed25519 key that signs test feeds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <thread>
#include <utility>

namespace httplib {
class SSLServer;
} // namespace httplib

namespace tallykeep::updatetest {

class FeedServer {
public:
    struct Reply {
        using Headers = QList<std::pair<QByteArray, QByteArray>>;

        Reply(int status = 200, QByteArray body = {}, Headers headers = {})
            : status(status)
            , body(std::move(body))
            , headers(std::move(headers))
        {
        }

        int status;
        QByteArray body;
        Headers headers;
        // Instead of the body, a space every few milliseconds until the client goes.
        bool trickle = false;
    };

    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    void setReply(Reply reply);
    QString url(const QString& path) const;
    // The certificate the server presents; self-signed for 127.0.0.1.
    QSslCertificate certificate() const { return m_certificate; }
    int requestCount() const noexcept { return m_requestCount; }

private:
    QSslCertificate m_certificate;
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port = 0;
    std::thread m_thread;
    // The server answers on its own threads.
    std::mutex m_mutex;
    Reply m_reply;
    std::atomic<int> m_requestCount = 0;
    std::atomic<bool> m_stopping = false;
};

class FeedSigner {
public:
    FeedSigner();

    std::array<std::uint8_t, 32> publicKey() const;
    QByteArray sign(const QByteArray& message) const;
    // The feed of an item signed with this key.
    QByteArray feed(const QByteArray& item) const;

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace tallykeep::updatetest
