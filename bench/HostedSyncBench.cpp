// The hosted clients' hot paths beside baselines measured in the same run. One sync round trip of
// a 500-code vault (its fetch and its save through VaultAPI and the HTTPS transport) against the
// test service over loopback TLS, beside the same two requests sent with a bare
// QNetworkAccessManager on a warm connection of its own. And a burst of 100 authorizedSession
// calls while the ID token is valid, beside copying the session 100 times; it must send nothing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <memory>
#include <string>

#include <qcoro/qcoronetworkreply.h>

#include "BenchSupport.h"
#include "FakeHTTPSTransport.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "hosted/VaultSnapshotJson.h"
#include "remote/VaultAPI.h"
#include "transport/NetworkTransport.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {
namespace {

constexpr std::size_t vaultCodes = 500;

void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tallykeep_bench";
        static char* argv[] = { name, nullptr };
        static QCoreApplication application(argc, argv);
    }
}

// Runs a started task on the event loop until it ends; false when it failed.
bool runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    bool failed = false;
    auto watcher = [](QCoro::Task<void> task, bool& done, bool& failed,
                       QEventLoop& loop) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        done = true;
        loop.quit();
    }(std::move(task), done, failed, loop);
    if (!done) {
        loop.exec();
    }
    return !failed;
}

// The sealed snapshot of a 500-code vault, as a sync sends it.
Bytes sealedVault()
{
    const LocalVault vault = BenchSupport::vaultOfLinks(vaultCodes,
        [](std::size_t number) { return BenchSupport::totpLink("Code" + std::to_string(number)); });
    return VaultCrypto(Bytes(32, 0x42), VaultDestination::googleCloud).seal(vault.document, 1);
}

// A signed-in account on the service and its current ID token.
struct SignedIn {
    explicit SignedIn(const TestService& service)
        : account(service.accountConfiguration(), keys.keychain, service.transport())
    {
        runToEnd(account.signIn(
            CloudAccount::Provider::google, service.identityToken("google", "bench")));
        idToken = account.session() ? account.session()->idToken : std::string();
    }

    VaultFixtures::FakeKeychain keys;
    CloudAccount account;
    std::string idToken;
};

QCoro::Task<void> roundTrip(VaultAPI& api, Bytes ciphertext, std::uint64_t& revision,
    std::string token, std::string idToken)
{
    auto fetched = api.get(token, idToken);
    const auto snapshot = co_await std::move(fetched);
    if ((snapshot ? snapshot->revision : 0) != revision) {
        throw std::runtime_error("unexpected revision");
    }
    auto saved = api.put(std::move(ciphertext), revision, std::move(token), std::move(idToken));
    revision = co_await std::move(saved);
}

void syncRoundTrip500(benchmark::State& state)
{
    ensureApplication();
    TestService service;
    SignedIn signedIn(service);
    VaultAPI api(*HTTPSEndpoint::parse(service.origin()), service.transport());
    const Bytes ciphertext = sealedVault();
    const std::string token(43, 'A');
    std::uint64_t revision = 0;
    // The first exchange opens the connection.
    runToEnd(roundTrip(api, ciphertext, revision, token, signedIn.idToken));
    for (auto _ : state) {
        if (!runToEnd(roundTrip(api, ciphertext, revision, token, signedIn.idToken))) {
            state.SkipWithError("the round trip failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(ciphertext.size());
}

QCoro::Task<void> bareRequests(QNetworkAccessManager& manager, const QNetworkRequest& request,
    const QByteArray& bodyStart, std::uint64_t& revision)
{
    QNetworkReply* get = manager.get(request);
    co_await get;
    const QByteArray fetched = get->readAll();
    get->deleteLater();
    QNetworkRequest put = request;
    put.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* saved = manager.put(put, bodyStart + QByteArray::number(revision) + '}');
    co_await saved;
    const QByteArray stored = saved->readAll();
    const int status = saved->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    saved->deleteLater();
    if (fetched.isEmpty() || stored.isEmpty() || status != 200) {
        throw std::runtime_error("the bare requests failed");
    }
    ++revision;
}

void syncRoundTrip500Baseline(benchmark::State& state)
{
    ensureApplication();
    TestService service;
    SignedIn signedIn(service);
    const Bytes ciphertext = sealedVault();
    // The same body the client writes, its revision appended per request.
    const std::string body = VaultSnapshotJson::encode(0, ciphertext);
    const QByteArray bodyStart = QByteArray::fromStdString(body.substr(0, body.size() - 2));

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(service.origin() + "/v1/vault")));
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(service.authority());
    request.setSslConfiguration(tls);
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + signedIn.idToken));
    // A vault of its own: 43 base64url characters of another 32-byte token.
    request.setRawHeader("X-Vault-Access", QByteArray(42, 'B') + 'A');
    std::uint64_t revision = 0;
    // The first exchange opens the connection: the first GET finds nothing.
    auto first = manager.put(
        [&request] {
            QNetworkRequest put = request;
            put.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            return put;
        }(),
        bodyStart + "0}");
    QEventLoop loop;
    QObject::connect(first, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    first->deleteLater();
    revision = 1;
    for (auto _ : state) {
        if (!runToEnd(bareRequests(manager, request, bodyStart, revision))) {
            state.SkipWithError("the bare requests failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(ciphertext.size());
}

QCoro::Task<void> burst(CloudAccount& account, int calls)
{
    for (int call = 0; call < calls; ++call) {
        auto pending = account.authorizedSession();
        benchmark::DoNotOptimize(co_await std::move(pending));
    }
}

void authorizedSessionBurst100(benchmark::State& state)
{
    ensureApplication();
    VaultFixtures::FakeKeychain keys;
    auto transport = std::make_shared<FakeHTTPSTransport>();
    CloudAccountConfiguration configuration;
    configuration.apiKey = "key";
    configuration.origin = "https://auth.example.org";
    CloudAccount account(configuration, keys.keychain, transport);
    transport->reply(
        200, R"({"localId":"uid","idToken":"id","refreshToken":"refresh","expiresIn":"3600"})");
    runToEnd(account.signIn(CloudAccount::Provider::google, "google-token"));
    const std::size_t signInRequests = transport->requests().size();
    for (auto _ : state) {
        QCoro::Task<void> calls = burst(account, 100);
        if (!calls.isReady()) {
            state.SkipWithError("a call waited");
            break;
        }
    }
    if (transport->requests().size() != signInRequests) {
        state.SkipWithError("a call sent a request");
    }
}

void authorizedSessionBurst100Baseline(benchmark::State& state)
{
    const CloudAccountSession session { "uid", "id", "refresh",
        std::chrono::system_clock::now() + std::chrono::hours(1) };
    for (auto _ : state) {
        for (int call = 0; call < 100; ++call) {
            CloudAccountSession copy(session);
            benchmark::DoNotOptimize(copy);
        }
    }
}

} // namespace

BENCHMARK(syncRoundTrip500Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(syncRoundTrip500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(authorizedSessionBurst100Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(authorizedSessionBurst100)->Unit(benchmark::kMicrosecond);

} // namespace tallykeep
