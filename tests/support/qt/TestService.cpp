// TestService: the service as a child process, its control interface over cpp-httplib.
#include "TestService.h"

#include <QProcess>
#include <QTest>
#include <httplib.h>
#include <stdexcept>

#include "transport/NetworkTransport.h"

namespace tallykeep {
namespace {

// Starts the service program as a child process, learns its port, control key and certificate
// authority from the first line it prints, and steers it through HTTPS control requests. Those
// values are shared by the other methods: the origin comes from the port, transports trust the
// authority, and each control request carries the key. Faults, counts, held requests and identity
// tokens all pass through control.
constexpr int startTimeout = 15000;

} // namespace

TestService::TestService()
{
    start(0);
}

TestService::~TestService()
{
    kill();
}

// Port 0 leaves the choice of a free port to the service, and the real number is read back from
// its line; restart passes that number in again. Throws when the program does not start or stays
// silent too long.
void TestService::start(int port)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { QStringLiteral("--state"),
        QString::fromStdString(m_state.path().string()), QStringLiteral("--port"),
        QString::number(port), QStringLiteral("--api-key"), QString::fromLatin1(apiKey) };
    m_process->start(QStringLiteral(TK_TEST_SERVICE_PROGRAM), arguments);
    if (!m_process->waitForStarted(startTimeout)) {
        throw std::runtime_error("the test service did not start");
    }
    // The line may come in pieces, and the JSON can be parsed only once it is complete.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(startTimeout)) {
            throw std::runtime_error("the test service did not say where it listens");
        }
    }
    const auto line = nlohmann::json::parse(m_process->readLine().toStdString());
    m_port = line.at("port").get<int>();
    m_controlKey = line.at("control_key").get<std::string>();
    m_caPath = line.at("ca").get<std::string>();
    m_authority = QSslCertificate::fromPath(QString::fromStdString(m_caPath));
}

void TestService::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits for the process to be gone, so that a restart can take over its port.
        m_process->waitForFinished(startTimeout);
    }
}

void TestService::restart()
{
    kill();
    // The same port and state folder are used again, so an origin handed out earlier still leads
    // to the service. The control key and authority are read anew.
    start(m_port);
}

std::string TestService::origin() const
{
    return "https://127.0.0.1:" + std::to_string(m_port);
}

std::shared_ptr<NetworkTransport> TestService::transport(const Clock* clock) const
{
    return std::make_shared<NetworkTransport>(TransportSettings { m_authority, clock });
}

std::shared_ptr<NetworkTransport> TestService::transportTrusting(
    const std::string& caPath, const Clock* clock)
{
    return std::make_shared<NetworkTransport>(
        TransportSettings { QSslCertificate::fromPath(QString::fromStdString(caPath)), clock });
}

CloudAccountConfiguration TestService::accountConfiguration() const
{
    return accountConfiguration(origin());
}

// Both endpoints point at the test service, while the configuration's own origin is a fixed
// address unrelated to the parameter.
CloudAccountConfiguration TestService::accountConfiguration(const std::string& origin)
{
    CloudAccountConfiguration configuration;
    configuration.apiKey = apiKey;
    configuration.origin = "https://tallykeep.test.example/__/auth/handler";
    configuration.googleClientID = googleClientID;
    configuration.bundleIdentifier = "io.quorvane.authenticator";
    configuration.signInEndpoint = origin;
    configuration.tokenEndpoint = origin;
    return configuration;
}

// Blocks the calling thread until the service answers, so the app's event loop stands still
// meanwhile. A null body is sent as an empty object, and any status but 200 throws.
nlohmann::json TestService::control(const std::string& name, const nlohmann::json& body) const
{
    httplib::SSLClient client("127.0.0.1", m_port);
    client.set_ca_cert_path(m_caPath.c_str());
    client.enable_server_certificate_verification(true);
    const auto result = client.Post(("/control/" + name).c_str(),
        httplib::Headers { { "X-Control-Key", m_controlKey } },
        body.is_null() ? std::string("{}") : body.dump(), "application/json");
    if (!result || result->status != 200) {
        throw std::runtime_error("the test service refused a control request");
    }
    return nlohmann::json::parse(result->body);
}

void TestService::fault(const std::string& method, const std::string& path,
    const std::string& action, int status, int times, const std::string& requestAction) const
{
    nlohmann::json body = { { "method", method }, { "path", path }, { "action", action },
        { "status", status }, { "times", times } };
    // The field is left out when empty, so the service gets no condition on the request's action.
    if (!requestAction.empty()) {
        body["request_action"] = requestAction;
    }
    control("fault", body);
}

int TestService::count(const std::string& method, const std::string& path) const
{
    // Counts are keyed by method and path with a space between, as in "GET /items"; a key the
    // service does not list gives 0.
    return control("status")["counts"].value(method + " " + path, 0);
}

int TestService::held() const
{
    return control("status")["held"].get<int>();
}

void TestService::release() const
{
    control("release");
}

bool TestService::waitUntilHeld(std::chrono::milliseconds patience) const
{
    // Turns the event loop between the polls, so that the app can send the very request that is to
    // be held.
    return QTest::qWaitFor([this] { return held() > 0; }, static_cast<int>(patience.count()));
}

// The audience is the same client id that accountConfiguration gives the app, so token and account
// agree. The nonce is sent only when given.
std::string TestService::identityToken(const std::string& provider, const std::string& subject,
    const std::optional<std::string>& nonce) const
{
    nlohmann::json body
        = { { "provider", provider }, { "subject", subject }, { "audience", googleClientID } };
    if (nonce) {
        body["nonce"] = *nonce;
    }
    return control("identity-token", body)["id_token"].get<std::string>();
}

} // namespace tallykeep
