// The loopback HTTPS feed server and the feed signer of the update tests.
#include "FeedServer.h"

#include <chrono>
#include <functional>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tallykeep::updatetest {

namespace {

// The deleter is the type of a captureless lambda, so an owner is built from the raw pointer alone
// and stores no function pointer beside it. The function passed in has to return void.
template <class T, void (*free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* value) { free(value); })>;

// The callback has to return 1 on success, as OpenSSL's PEM writers do; a failed allocation or any
// other result throws.
QByteArray pemOf(const std::function<int(BIO*)>& write)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        throw std::runtime_error("PEM encoding failed");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The pointer leads into the BIO's own buffer, so the bytes are copied out here before the BIO
    // is freed.
    return QByteArray(data, static_cast<qsizetype>(size));
}

// A self-signed P-256 certificate for 127.0.0.1, valid for an hour.
struct Certificate {
    Owned<EVP_PKEY, EVP_PKEY_free> key;
    Owned<X509, X509_free> certificate;
    QByteArray pem;
};

Certificate makeCertificate()
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate) {
        throw std::runtime_error("key generation failed");
    }
    // Versions count from zero, so 2 means X.509 v3, which the extensions added below require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starting a minute in the past keeps the certificate from being "not yet valid" when it is
    // used in the same second.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate its own issuer; a client
    // accepts it only if it is given this very certificate as trusted.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // The client connects to an address, so the IP entry of the alternative name is what the host
    // check matches.
    for (const auto& [nid, value] : { std::pair { NID_subject_alt_name, "IP:127.0.0.1" },
             std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        // Adding an extension copies it, so the owner still frees its own on each pass; -1 appends
        // at the end.
        if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1) {
            throw std::runtime_error("certificate extension failed");
        }
    }
    // Signing comes after every field is set, since the signature covers them all. The call
    // returns the signature's length, so failure is 0 and success is not 1.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("certificate signing failed");
    }
    QByteArray pem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    return { std::move(key), std::move(certificate), std::move(pem) };
}

} // namespace

FeedServer::FeedServer()
{
    const Certificate made = makeCertificate();
    m_certificate = QSslCertificate(made.pem, QSsl::Pem);
    m_server = std::make_unique<httplib::SSLServer>(made.certificate.get(), made.key.get());
    if (!m_server->is_valid()) {
        throw std::runtime_error("cannot serve TLS");
    }
    // One request per connection, so that stopping never waits for an idle kept-alive one.
    m_server->set_keep_alive_max_count(1);
    // The pattern matches every path, so a followed redirect to this server would be answered and
    // counted as well.
    m_server->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
        ++m_requestCount;
        const std::lock_guard lock(m_mutex);
        response.status = m_reply.status;
        for (const auto& [name, value] : m_reply.headers) {
            response.set_header(name.toStdString(), value.toStdString());
        }
        if (m_reply.trickle) {
            // This runs after the handler has returned and released the lock, so it reads only the
            // atomic flag and never the reply. Returning false ends the body, either on shutdown
            // or when a write to the client fails.
            response.set_chunked_content_provider(
                "application/json", [this](std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return !m_stopping && sink.write(" ", 1);
                });
        } else {
            response.set_content(m_reply.body.toStdString(), "application/json");
        }
    });
    // Binding before the thread starts makes the port known to url() once the constructor returns.
    // Each failure above and here throws while no thread exists yet.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("cannot listen");
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

FeedServer::~FeedServer()
{
    // The flag goes up first so that a trickling body ends by itself. The join has to happen here
    // in the body, because the mutex and the reply used by the handlers are destroyed before the
    // thread member.
    m_stopping = true;
    m_server->stop();
    m_thread.join();
}

// The reply stays in force for later requests until it is replaced; the request count is not
// reset.
void FeedServer::setReply(Reply reply)
{
    const std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
}

QString FeedServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// Each signer generates its own key, so a second one stands for a stranger.
FeedSigner::FeedSigner()
    : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
{
    if (!m_key) {
        throw std::runtime_error("key generation failed");
    }
}

std::array<std::uint8_t, 32> FeedSigner::publicKey() const
{
    std::array<std::uint8_t, 32> key {};
    std::size_t size = key.size();
    EVP_PKEY_get_raw_public_key(m_key.get(), key.data(), &size);
    return key;
}

QByteArray FeedSigner::sign(const QByteArray& message) const
{
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    std::size_t size = 64;
    // Ed25519 does its own hashing, so no digest may be named and the message is signed in a
    // single call. The size goes in as the buffer's capacity of 64 bytes, the length of every
    // Ed25519 signature.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<std::size_t>(message.size()))
            != 1) {
        throw std::runtime_error("signing failed");
    }
    return signature;
}

// The signature covers the raw item bytes, not their Base64 form. The item is not checked, so a
// test can sign a senseless one; Base64 needs no escaping inside JSON.
QByteArray FeedSigner::feed(const QByteArray& item) const
{
    return R"({"item":")" + item.toBase64() + R"(","signature":")" + sign(item).toBase64()
        + R"("})";
}

} // namespace tallykeep::updatetest
