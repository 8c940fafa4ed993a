// TestService: the loopback HTTPS test service (tools/test-service) run by a test: started on a
// port of its choosing with a state folder of its own, its CA trusted by the transports it hands
// out, its control interface a call away. It can be killed and started again on the same port
// and state, as a crashed and restarted service would be. scripts/test needs nothing running.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "VaultFixtures.h"
#include "account/CloudAccountConfiguration.h"

class QProcess;

namespace tallykeep {

class Clock;
class NetworkTransport;

// Where a test service is, as a process that did not start it knows it: its origin and the PEM
// file of its CA.
struct TestServiceAddress {
    std::string origin;
    std::string caPath;
};

class TestService {
public:
    static constexpr const char* apiKey = "test-api-key";
    static constexpr const char* googleClientID = "1234-test.apps.googleusercontent.com";

    // Starts the service; throws std::runtime_error when it does not come up.
    TestService();
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // SIGKILL, as a crash: nothing of the service runs on.
    void kill();
    // Starts it again with the same state folder and port.
    void restart();

    int port() const noexcept { return m_port; }
    // "https://127.0.0.1:<port>".
    std::string origin() const;
    const QList<QSslCertificate>& authority() const noexcept { return m_authority; }
    // The PEM file of the service's CA.
    const std::string& caPath() const noexcept { return m_caPath; }
    TestServiceAddress address() const { return { origin(), m_caPath }; }

    // A transport of its own that trusts the service's CA, on the given clock.
    std::shared_ptr<NetworkTransport> transport(const Clock* clock = nullptr) const;
    // The same from another process that knows only the CA's PEM file.
    static std::shared_ptr<NetworkTransport> transportTrusting(
        const std::string& caPath, const Clock* clock = nullptr);
    // The account's configuration pointed at this service, with a Google client registered.
    CloudAccountConfiguration accountConfiguration() const;
    static CloudAccountConfiguration accountConfiguration(const std::string& origin);

    // A control request; throws std::runtime_error unless it answers 200.
    nlohmann::json control(const std::string& name, const nlohmann::json& body = {}) const;
    // A path ending in "*" matches every path that starts with the rest; requestAction limits
    // the fault to POST bodies naming that "action".
    void fault(const std::string& method, const std::string& path, const std::string& action,
        int status = 500, int times = 1, const std::string& requestAction = {}) const;
    // Requests seen since the start or the last reset.
    int count(const std::string& method, const std::string& path) const;
    int held() const;
    void release() const;
    // Runs the event loop until the service holds a request; false once the patience is spent,
    // so that a request that never comes fails the test instead of hanging it.
    bool waitUntilHeld(std::chrono::milliseconds patience = std::chrono::seconds(20)) const;
    // A stand-in Google or Apple identity token for the subject.
    std::string identityToken(const std::string& provider, const std::string& subject,
        const std::optional<std::string>& nonce = std::nullopt) const;

private:
    void start(int port);

    VaultFixtures::TemporaryFolder m_state;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    std::string m_controlKey;
    std::string m_caPath;
    QList<QSslCertificate> m_authority;
};

} // namespace tallykeep
