// The HTTPS transport against the real test service over loopback TLS: replies come back as they
// are (redirects included, never followed), silence, size and our own aborts end the way the
// clients rely on, and trust comes only from the system and the configured extra anchors, both
// at once, for the host the address names. A file of extra anchors that cannot be used whole is
// named, with what is wrong with it, as the error of every request, none of which is sent.
#include <QCoreApplication>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "FakeClock.h"
#include "TaskRunner.h"
#include "TestChild.h"
#include "TestService.h"
#include "TransportErrorKind.h"
#include "VaultFixtures.h"
#include "common/Base64.h"
#include "info/InfoDictionary.h"
#include "runtime/OperationCancelled.h"
#include "transport/ExtraTrustAnchors.h"
#include "transport/NetworkTransport.h"
#include "transport/TransportError.h"

namespace tallykeep {
namespace {

// What a GET of "/v1/vault" ends with: the status, or the transport's message.
std::string outcomeOf(HTTPSTransport& transport, const std::string& origin)
{
    HTTPSRequest request;
    request.url = origin + "/v1/vault";
    std::optional<int> status;
    const auto failure = TaskRunner::finish([](HTTPSTransport& transport, HTTPSRequest request,
                                                std::optional<int>& status) -> QCoro::Task<void> {
        const HTTPSReply reply = co_await transport.send(std::move(request), {});
        status = reply.status;
    }(transport, std::move(request), status));
    if (status) {
        return std::to_string(*status);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The extra anchors settings of an Info dictionary naming the path.
TransportSettings settingsNaming(const std::filesystem::path& path)
{
    return TransportSettings::fromInfo(
        InfoDictionary(nlohmann::json { { "ExtraTrustAnchorsFile", path.string() } }));
}

std::string textOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The refusal of the file at the path, as a user reads it.
std::string refusal(const std::filesystem::path& path, const std::string& reason)
{
    return "The extra trust anchors file \u201C" + path.string() + "\u201D " + reason;
}

// The child of SystemAnchorsStayTrustedBesideTheExtraOnes. In a mount namespace of its own, the
// system's certificate folder holds the CA of one service alone; the child asks both services
// through a transport without extra anchors and through one whose extra anchor is the other
// service's CA, and prints each outcome. It exits with 77 when the system does not let it have
// a namespace of its own.
constexpr const char* systemAnchorsVariable = "TK_TRANSPORT_SYSTEM_ANCHORS_CHILD";
constexpr const char* systemCertificateFolder = "/etc/ssl/certs";
constexpr int unavailable = 77;

bool writeProcessFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const auto written = ::write(descriptor, text.data(), text.size());
    ::close(descriptor);
    return written == static_cast<ssize_t>(text.size());
}

// Puts the folder over the system's certificate folder for this process alone: a user namespace
// (so no privilege is needed) and a mount namespace whose mounts reach nothing outside. Must run
// while the process has one thread. The failure, or empty.
std::string takeSystemCertificateFolder(const std::string& folder)
{
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no namespace of its own: ") + std::strerror(errno);
    }
    if (!writeProcessFile("/proc/self/setgroups", "deny")
        || !writeProcessFile(
            "/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1")
        || !writeProcessFile(
            "/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1")) {
        return std::string("no user mapping: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mounts not private: ") + std::strerror(errno);
    }
    if (::mount(folder.c_str(), systemCertificateFolder, nullptr, MS_BIND, nullptr) != 0) {
        return std::string("no bind mount: ") + std::strerror(errno);
    }
    return {};
}

int systemAnchorsChild(const char* value)
{
    const auto setup = nlohmann::json::parse(value);
    if (const std::string failure
        = takeSystemCertificateFolder(setup.at("folder").get<std::string>());
        !failure.empty()) {
        std::printf("%s\n", failure.c_str());
        return unavailable;
    }
    // As the test main does: no OpenSSL clean-up at exit under Qt's feet.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    int argc = 1;
    char name[] = "system-anchors-child";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    const std::pair<const char*, QList<QSslCertificate>> transports[] = {
        { "system only", {} },
        { "with the extra anchor",
            QSslCertificate::fromPath(
                QString::fromStdString(setup.at("extraCA").get<std::string>())) },
    };
    for (const auto& [transportName, extra] : transports) {
        NetworkTransport transport(TransportSettings { extra, nullptr });
        for (const char* server : { "system", "extra" }) {
            std::printf("%s, %s: %s\n", transportName, server,
                outcomeOf(transport, setup.at(server).get<std::string>()).c_str());
        }
    }
    std::fflush(stdout);
    // The connections' deferred deletions run before the application object goes.
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}

[[maybe_unused]] const int childExit
    = TestChild::runIfChild(systemAnchorsVariable, systemAnchorsChild);

// The service under another loopback address: every byte passed on both ways, so that a client
// reaches the service's own certificate under an address the certificate does not name.
class LoopbackAlias {
public:
    static constexpr const char* address = "127.0.0.2";

    explicit LoopbackAlias(int port)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this, port] {
            while (QTcpSocket* client = m_listener.nextPendingConnection()) {
                auto* service = new QTcpSocket(client);
                service->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
                QObject::connect(client, &QIODevice::readyRead, service,
                    [client, service] { service->write(client->readAll()); });
                QObject::connect(service, &QIODevice::readyRead, client,
                    [client, service] { client->write(service->readAll()); });
                QObject::connect(service, &QAbstractSocket::disconnected, client,
                    &QAbstractSocket::disconnectFromHost);
                QObject::connect(
                    client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
            }
        });
        if (!m_listener.listen(QHostAddress(QString::fromLatin1(address)), 0)) {
            throw std::runtime_error("cannot listen on another loopback address");
        }
    }

    std::string origin() const
    {
        return std::string("https://") + address + ":" + std::to_string(m_listener.serverPort());
    }

private:
    QTcpServer m_listener;
};

class TransportTest : public ::testing::Test {
protected:
    HTTPSRequest request(std::string method, std::string path) const
    {
        HTTPSRequest built;
        built.method = std::move(method);
        built.url = service.origin() + path;
        return built;
    }

    // The reply, or the failure in thrown.
    std::optional<HTTPSReply> send(HTTPSTransport& transport, HTTPSRequest built,
        CancellationToken cancellation = {}, std::exception_ptr* thrown = nullptr)
    {
        std::optional<HTTPSReply> reply;
        const auto failure = TaskRunner::finish(
            [](HTTPSTransport& transport, HTTPSRequest built, CancellationToken cancellation,
                std::optional<HTTPSReply>& reply) -> QCoro::Task<void> {
                reply = co_await transport.send(std::move(built), std::move(cancellation));
            }(transport, std::move(built), std::move(cancellation), reply));
        if (thrown != nullptr) {
            *thrown = failure;
        }
        return reply;
    }

    TestService service;
};

TEST_F(TransportTest, ARedirectIsTheReplyAndItsTargetIsNeverAsked)
{
    const auto transport = service.transport();
    const std::pair<const char*, const char*> requests[]
        = { { "GET", "/v1/vault" }, { "PUT", "/v1/vault" }, { "POST", "/v1/token" } };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method);
        service.fault(method, path, "status", 302);
        const auto reply = send(*transport, request(method, path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 302);
    }
    EXPECT_EQ(service.count("GET", "/redirect-target") + service.count("PUT", "/redirect-target")
            + service.count("POST", "/redirect-target"),
        0);
}

TEST_F(TransportTest, StatusesAndBodiesComeBackAsTheyAre)
{
    const auto transport = service.transport();
    // Qt reports each of these as an error of its own; every one is still a reply.
    for (const int status : { 400, 403, 404, 409, 413, 429, 500, 503 }) {
        SCOPED_TRACE(status);
        service.fault("GET", "/v1/vault", "status", status);
        const auto reply = send(*transport, request("GET", "/v1/vault"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, status);
        EXPECT_NE(reply->text().find("INJECTED_FAULT"), std::string_view::npos);
    }

    const auto unauthorized = send(*transport, request("GET", "/v1/vault"));
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->status, 401);
    EXPECT_FALSE(unauthorized->oversized);
}

TEST_F(TransportTest, ABodyCutShortOrDroppedIsAConnectionLostAndNeverSentAgain)
{
    const auto transport = service.transport();
    const std::pair<const char*, const char*> requests[]
        = { { "GET", "/v1/vault" }, { "PUT", "/v1/vault" }, { "POST", "/v1/token" } };
    // A connection closed before any reply too: the service may have acted on the request.
    for (const char* action : { "truncate", "apply-then-drop", "apply-then-close" }) {
        for (const auto& [method, path] : requests) {
            SCOPED_TRACE(std::string(action) + " " + method);
            service.fault(method, path, action);
            const int before = service.count(method, path);
            std::exception_ptr failure;
            EXPECT_FALSE(send(*transport, request(method, path), {}, &failure));
            EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::connectionLost);
            EXPECT_EQ(service.count(method, path) - before, 1);
        }
    }
    // The connection after a cut-short one works as before.
    const auto next = send(*transport, request("GET", "/v1/vault"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 401);
}

TEST_F(TransportTest, ABodyOverTheLimitIsNotReadOn)
{
    const auto transport = service.transport();
    service.fault("GET", "/v1/vault", "oversize");
    auto limited = request("GET", "/v1/vault");
    limited.maxReplySize = 4096;
    const auto reply = send(*transport, limited);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->oversized);
    EXPECT_TRUE(reply->body.empty());
}

TEST_F(TransportTest, TwentySecondsOfSilenceIsATimeout)
{
    FakeClock clock;
    const auto transport = service.transport(&clock);
    service.fault("GET", "/v1/vault", "hold");
    std::exception_ptr failure;
    QTimer::singleShot(0, [&clock, this] {
        // Once the request waits at the service, the silence begins.
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        clock.advance(std::chrono::seconds(19));
        EXPECT_EQ(service.held(), 1);
        clock.advance(std::chrono::seconds(1));
    });
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::timedOut);
    service.release();
}

TEST_F(TransportTest, ABodyThatTricklesInEndsAtTheDeadline)
{
    FakeClock clock;
    const auto transport = service.transport(&clock);
    service.fault("GET", "/v1/vault", "trickle");
    bool ended = false;
    QTimer::singleShot(0, [&clock, &ended] {
        // A second of the clock passes while a few bytes come in: the silence never lasts, only
        // the deadline can end the request before the body does.
        for (int second = 0; second < 90 && !ended; ++second) {
            QTest::qWait(20);
            clock.advance(std::chrono::seconds(1));
        }
    });
    std::optional<HTTPSReply> reply;
    const auto failure = TaskRunner::finish(
        [](HTTPSTransport& transport, HTTPSRequest built, std::optional<HTTPSReply>& reply,
            bool& ended) -> QCoro::Task<void> {
            const auto end = qScopeGuard([&ended] { ended = true; });
            reply = co_await transport.send(std::move(built), {});
        }(*transport, request("GET", "/v1/vault"), reply, ended));
    EXPECT_FALSE(reply);
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::timedOut);
}

TEST_F(TransportTest, OurOwnAbortIsTheSilentCancellation)
{
    const auto transport = service.transport();
    service.fault("GET", "/v1/vault", "hold");
    CancellationSource source;
    QTimer::singleShot(0, [&source, this] {
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        source.cancel();
    });
    std::exception_ptr failure;
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), source.token(), &failure));
    EXPECT_TRUE(TaskRunner::isCancellation(failure));
    service.release();

    // A request whose caller already gave up is not sent at all.
    const int before = service.count("GET", "/v1/vault");
    EXPECT_FALSE(send(*transport, request("GET", "/v1/vault"), source.token(), &failure));
    EXPECT_TRUE(TaskRunner::isCancellation(failure));
    EXPECT_EQ(service.count("GET", "/v1/vault"), before);
}

TEST_F(TransportTest, TrustComesFromTheSystemAndTheConfiguredAnchorsOnly)
{
    NetworkTransport systemOnly;
    std::exception_ptr failure;
    EXPECT_FALSE(send(systemOnly, request("GET", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::secureConnectionFailed);
    EXPECT_EQ(service.count("GET", "/v1/vault"), 0);

    const auto trusting = service.transport();
    EXPECT_TRUE(send(*trusting, request("GET", "/v1/vault")));
}

TEST_F(TransportTest, AnExtraAnchorsFileIsTakenWholeOrRefusedSayingWhy)
{
    namespace fs = std::filesystem;
    for (const auto& info :
        { InfoDictionary(), InfoDictionary(nlohmann::json { { "ExtraTrustAnchorsFile", "" } }) }) {
        const TransportSettings none = TransportSettings::fromInfo(info);
        EXPECT_TRUE(none.extraTrustAnchors.isEmpty());
        EXPECT_FALSE(none.extraTrustAnchorsError);
    }

    const fs::path serviceFolder = fs::path(service.caPath()).parent_path();
    const std::string authority = textOf(service.caPath());
    const std::string server = textOf(serviceFolder / "server.pem");
    ASSERT_TRUE(authority.ends_with("-----END CERTIFICATE-----\n"));
    ASSERT_TRUE(server.ends_with("-----END CERTIFICATE-----\n"));
    // The server's certificate without its last line of base64.
    std::string cutShort = server;
    const std::size_t lastLine = cutShort.rfind('\n', cutShort.rfind("-----END") - 2);
    cutShort.erase(lastLine, cutShort.rfind("-----END") - 1 - lastLine);
    // The authority's certificate with a byte after its DER, which Qt would drop unseen.
    const QByteArray der = service.authority().front().toDer();
    Bytes padded(der.begin(), der.end());
    padded.push_back(0);
    const std::string trailing = "-----BEGIN CERTIFICATE-----\n" + Base64::encode(padded)
        + "\n-----END CERTIFICATE-----\n";
    const auto filledTo = [&authority](std::size_t size) {
        return authority + std::string(size - authority.size() - 1, '#') + '\n';
    };
    const std::string notACertificate = "holds a block that isn\u2019t a valid certificate.";

    VaultFixtures::TemporaryFolder folder;
    const fs::path file = folder.path() / "anchors.pem";
    const struct {
        const char* name;
        std::optional<std::string> content;
        std::string reason;
        int anchors;
    } cases[] = {
        { "missing", std::nullopt, "can\u2019t be read: it doesn\u2019t exist.", 0 },
        { "garbage", "not a certificate\n", "holds no certificate.", 0 },
        { "empty", "", "holds no certificate.", 0 },
        { "oversized", filledTo(ExtraTrustAnchors::maxFileSize + 1), "is larger than 1 MiB.", 0 },
        { "a block cut short after a good one", authority + cutShort, notACertificate, 0 },
        { "a block that never ends", authority + "-----BEGIN CERTIFICATE-----\nMIIB\n",
            notACertificate, 0 },
        { "an end whose block never began", "MIIB\n-----END CERTIFICATE-----\n" + authority,
            notACertificate, 0 },
        { "a private key beside the certificate",
            authority + textOf(serviceFolder / "server-key.pem"), notACertificate, 0 },
        { "bytes after the certificate", trailing, notACertificate, 0 },
        { "at the bound", filledTo(ExtraTrustAnchors::maxFileSize), "", 1 },
        { "good, with text around the blocks",
            "# the test service\n" + authority + "and its server\r\n" + server + "\n", "", 2 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove(file);
        if (row.content) {
            writeText(file, *row.content);
        }
        const TransportSettings settings = settingsNaming(file);
        EXPECT_EQ(settings.extraTrustAnchors.size(), row.anchors);
        if (row.reason.empty()) {
            EXPECT_FALSE(settings.extraTrustAnchorsError);
            EXPECT_EQ(settings.extraTrustAnchors.value(0), service.authority().front());
            continue;
        }
        ASSERT_TRUE(settings.extraTrustAnchorsError);
        EXPECT_EQ(settings.extraTrustAnchorsError->kind(),
            TransportError::Kind::extraTrustAnchorsUnusable);
        EXPECT_EQ(settings.extraTrustAnchorsError->what(), refusal(file, row.reason));
    }
    const TransportSettings aFolder = settingsNaming(folder.path());
    ASSERT_TRUE(aFolder.extraTrustAnchorsError);
    EXPECT_EQ(aFolder.extraTrustAnchorsError->what(),
        refusal(folder.path(), "can\u2019t be read: it is a folder."));
}

TEST_F(TransportTest, EveryRequestFailsNamingAnUnusableAnchorsFileAndNothingIsSent)
{
    VaultFixtures::TemporaryFolder folder;
    // The service's own authority first: taken in part, this file would reach the service.
    const std::filesystem::path halfBroken = folder.path() / "anchors.pem";
    writeText(halfBroken,
        textOf(service.caPath())
            + "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    const std::filesystem::path missing = folder.path() / "missing.pem";
    const auto handshakes
        = [this] { return service.control("status")["tls"]["handshakes"].get<long>(); };
    const long before = handshakes();
    const std::pair<std::filesystem::path, std::string> files[] = {
        { halfBroken, refusal(halfBroken, "holds a block that isn\u2019t a valid certificate.") },
        { missing, refusal(missing, "can\u2019t be read: it doesn\u2019t exist.") },
    };
    for (const auto& [path, message] : files) {
        SCOPED_TRACE(path.string());
        NetworkTransport transport(settingsNaming(path));
        for (int request = 0; request < 2; ++request) {
            EXPECT_EQ(outcomeOf(transport, service.origin()), message);
        }
    }
    // Not even a connection: the only handshake since is the one that reads the count.
    EXPECT_EQ(handshakes(), before + 1);
    EXPECT_EQ(service.count("GET", "/v1/vault"), 0);
}

TEST_F(TransportTest, TheExtraAnchorsJoinEverySystemAnchor)
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    NetworkTransport transport(TransportSettings { service.authority(), nullptr });
    const QList<QSslCertificate> trusted = transport.tlsConfiguration().caCertificates();
    qsizetype missing = 0;
    for (const QSslCertificate& anchor : system) {
        missing += trusted.contains(anchor) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << "of " << system.size() << " system anchors";
    EXPECT_TRUE(trusted.contains(service.authority().front()));
    EXPECT_EQ(trusted.size(), system.size() + 1);
}

TEST_F(TransportTest, ACertificateForAnotherHostIsRefusedBeforeAnythingIsSent)
{
    // The service's own certificate, from its trusted CA and valid in every other way, names
    // 127.0.0.1 and localhost only.
    const LoopbackAlias alias(service.port());
    const auto transport = service.transport();
    EXPECT_EQ(outcomeOf(*transport, alias.origin()),
        TransportError::message(TransportError::Kind::secureConnectionFailed));
    EXPECT_EQ(service.count("GET", "/v1/vault"), 0);
    EXPECT_EQ(outcomeOf(*transport, service.origin()), "401");
}

TEST_F(TransportTest, SystemAnchorsStayTrustedBesideTheExtraOnes)
{
    // One service's CA stands in the system's store, the other's is the extra anchor.
    const TestService& system = service;
    const TestService extra;
    VaultFixtures::TemporaryFolder store;
    std::filesystem::copy_file(system.caPath(), store.path() / "tallykeep-test.pem");
    {
        // Named by its subject's hash too, as OpenSSL looks anchors up in a folder.
        FILE* file = std::fopen(system.caPath().c_str(), "r");
        ASSERT_NE(file, nullptr);
        X509* authority = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        ASSERT_NE(authority, nullptr);
        char hashName[16];
        std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(authority));
        X509_free(authority);
        std::filesystem::copy_file(system.caPath(), store.path() / hashName);
    }
    const nlohmann::json setup = { { "folder", store.path().string() },
        { "system", system.origin() }, { "extra", extra.origin() }, { "extraCA", extra.caPath() } };
    const auto child
        = TestChild::start({ { systemAnchorsVariable, QString::fromStdString(setup.dump()) } });
    ASSERT_TRUE(child->waitForFinished(60000)) << "the child did not finish";
    std::istringstream printed(child->readAllStandardOutput().toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(printed, line);) {
        lines.push_back(line);
    }
    if (child->exitCode() == unavailable) {
        GTEST_SKIP() << "the system's store cannot be stood in for here: " << lines.at(0);
    }
    ASSERT_EQ(child->exitCode(), 0);
    const std::string refused
        = TransportError::message(TransportError::Kind::secureConnectionFailed);
    const std::vector<std::string> expected = {
        "system only, system: 401",
        "system only, extra: " + refused,
        "with the extra anchor, system: 401",
        "with the extra anchor, extra: 401",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(TransportTest, LaterConnectionsResumeTheSessionAndStillSendOnce)
{
    const auto resumed = [this] { return service.control("status")["tls"]["resumed"].get<int>(); };
    const auto transport = service.transport();
    const int before = resumed();
    ASSERT_TRUE(send(*transport, request("GET", "/v1/vault")));
    EXPECT_EQ(resumed(), before);

    // A connection that loses its reply resumes too, and its request is still sent once.
    service.fault("PUT", "/v1/vault", "apply-then-close");
    std::exception_ptr failure;
    EXPECT_FALSE(send(*transport, request("PUT", "/v1/vault"), {}, &failure));
    EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::connectionLost);
    EXPECT_EQ(service.count("PUT", "/v1/vault"), 1);
    for (int next = 0; next < 3; ++next) {
        ASSERT_TRUE(send(*transport, request("GET", "/v1/vault")));
    }
    EXPECT_EQ(resumed(), before + 4);

    // Another transport, with trust of its own, starts afresh.
    const auto other = service.transport();
    ASSERT_TRUE(send(*other, request("GET", "/v1/vault")));
    EXPECT_EQ(resumed(), before + 4);
}

TEST_F(TransportTest, OnlyHttpsURLsWithAHostAreSent)
{
    const auto transport = service.transport();
    for (const std::string& url :
        { "http://127.0.0.1:" + std::to_string(service.port()) + "/v1/vault",
            "HTTPS://127.0.0.1:" + std::to_string(service.port()) + "/v1/vault",
            std::string("https:///v1/vault") }) {
        SCOPED_TRACE(url);
        HTTPSRequest plain;
        plain.url = url;
        std::exception_ptr failure;
        EXPECT_FALSE(send(*transport, plain, {}, &failure));
        EXPECT_EQ(transportErrorKind(failure), TransportError::Kind::unsupportedURL);
    }
}

} // namespace
} // namespace tallykeep
