// Managed vaults beside baselines measured in the same run. One managed sync of a 500-code vault
// (the engine's fetch, open, merge, seal, write and save of the vault file, through the real
// client and HTTPS transport against the test service over loopback TLS), beside the same two
// requests sent with a bare QNetworkAccessManager on a warm connection. And one revocation that
// keeps 20 devices, against a service kept in memory so that only this computer's work is
// measured, beside sealing the same rotation alone.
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
#include "ManagedComputer.h"
#include "TaskRunner.h"
#include "TestService.h"
#include "VaultTestbed.h"
#include "common/Base64.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultCrypto.h"
#include "runtime/FailureMessage.h"
#include "transport/NetworkTransport.h"
#include "vault/VaultManagedAccess.h"

namespace tallykeep {
namespace {

// Both halves of a benchmark pair start from the same fixture. The sync pair sets up a TestService
// and a ManagedComputer, then works through the vault's own calls or through bareRequests. The
// revocation pair builds a Rotation, whose constructor gives the local vault file and the
// MemoryService the same vault ID, key, epoch and revision before the model is opened. Work is
// started as a coroutine and run to its end before the next round, and a result that tests true is
// a failure. Revisions carry over between rounds, so the caller's count and the service's must
// advance together.
constexpr std::size_t vaultCodes = 500;
// Counts the owner's computer too: 20 is the owner and 19 editors. The device to revoke comes on
// top, as the 21st entry of the list.
constexpr std::size_t remainingDevices = 20;

void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
        // static like the application itself.
        static int argc = 1;
        static char name[] = "tallykeep_bench";
        static char* argv[] = { name, nullptr };
        static QCoreApplication application(argc, argv);
    }
}

LocalVault vaultOfCodes()
{
    return BenchSupport::vaultOfLinks(vaultCodes,
        [](std::size_t number) { return BenchSupport::totpLink("Code" + std::to_string(number)); });
}

// A computer whose managed vault of 500 codes is on the service.
void enableWithCodes(ManagedComputer& owner)
{
    // The file must be written before the relaunch and the relaunch must come before enabling, so
    // that the first upload already carries the 500 codes.
    owner.write(vaultOfCodes());
    owner.relaunch();
    if (ManagedComputer::run(owner.vault().enableBackup(VaultDestination::googleCloud))) {
        throw std::runtime_error("enabling failed");
    }
    // A sync still pending from the setup could otherwise run inside the timed loop.
    owner.vault().cancelPendingSync();
}

// The vault grows by one code per round, so a full run of 30 ends with 530 codes, which the
// counter reports.
void managedSync500(benchmark::State& state)
{
    ensureApplication();
    TestService service;
    ManagedComputer owner(service, "bench");
    enableWithCodes(owner);
    int added = 0;
    for (auto _ : state) {
        // A code of its own for every sync, so that each one writes.
        state.PauseTiming();
        owner.add("Extra" + std::to_string(added++));
        // The clock starts again after the add, so the local edit is not counted as part of the
        // sync.
        state.ResumeTiming();
        // Both the failure handed back by run and the one the vault keeps in syncError are
        // checked, so that a failed sync is not timed as a quick one. SkipWithError does not leave
        // the loop, hence the break.
        if (ManagedComputer::run(owner.vault().sync()) || owner.vault().syncError()) {
            state.SkipWithError("the sync failed");
            break;
        }
    }
    state.counters["codes"] = static_cast<double>(owner.vault().codes().size());
}

// The arguments are references held across suspensions, so the caller must keep them alive until
// the task ends. The write names the revision it replaces, and the count rises after a 204 alone:
// a write naming revision 1 leaves it at 2 for the next round.
QCoro::Task<void> bareRequests(QNetworkAccessManager& manager, const QNetworkRequest& request,
    const std::string& ciphertext, std::uint64_t& revision)
{
    QNetworkReply* get = manager.get(request);
    co_await get;
    const QByteArray fetched = get->readAll();
    // The coroutine may be resumed from the reply's own finished signal, so the reply is deleted
    // later by the event loop and not on the spot.
    get->deleteLater();
    // The copy keeps the TLS settings and the access headers, and the content type is added for
    // the write alone.
    QNetworkRequest post = request;
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Base64 text holds no quotes or backslashes, so it can be joined into the JSON without
    // escaping.
    const std::string body = R"({"action":"write","ciphertext":")" + ciphertext
        + R"(","epoch":1,"revision":)" + std::to_string(revision) + "}";
    QNetworkReply* written = manager.post(post, QByteArray::fromStdString(body));
    co_await written;
    const int status = written->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    written->deleteLater();
    if (fetched.isEmpty() || status != 204) {
        throw std::runtime_error("the bare requests failed");
    }
    ++revision;
}

void managedSync500Baseline(benchmark::State& state)
{
    ensureApplication();
    TestService service;
    ManagedComputer owner(service, "bench");
    enableWithCodes(owner);
    const LocalVault& local = owner.vault().local();
    const ManagedCloudBinding& binding = *local.managedCloud;
    // A snapshot of the size the engine writes.
    const std::string ciphertext = Base64::encode(
        ManagedVaultCrypto { binding.id, binding.key, binding.epoch }.seal(local.document, 2));
    const ManagedDevice device = owner.device();

    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(QString::fromStdString(service.origin() + "/v2/vaults/" + binding.id)));
    // The test service's certificate is checked against its own authority, which has to be added
    // to the system's list for the handshake to succeed.
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(service.authority());
    request.setSslConfiguration(tls);
    request.setRawHeader(
        "Authorization", QByteArray::fromStdString("Bearer " + owner.account().session()->idToken));
    request.setRawHeader("X-Device-ID", QByteArray::fromStdString(device.deviceID()));
    request.setRawHeader(
        "X-Device-Access", QByteArray::fromStdString(ManagedKeyEncoding::encode(device.accessKey)));
    // Starts from the revision that enabling left behind. The warm-up exchange below already
    // raises it by one before timing begins.
    std::uint64_t revision = local.lastRevision;
    // The first exchange opens the connection.
    TaskRunner::finish(bareRequests(manager, request, ciphertext, revision));
    for (auto _ : state) {
        if (TaskRunner::finish(bareRequests(manager, request, ciphertext, revision))) {
            state.SkipWithError("the bare requests failed");
            break;
        }
    }
}

// The service's side of a revocation, in memory: the access list and latest revision, and a
// revocation taken as the service takes it. The revoked device comes back at once, so that
// every revocation finds the same list.
class MemoryService : public ManagedVaultAccessRemote {
public:
    // Its epoch and revision repeat those in latest, and revoke moves them together so that access
    // and fetch agree.
    ManagedVaultMembership membership;
    ManagedVaultRevision latest;
    // The owner's device ID, not the account's: revoke uses it to pick this computer's envelope
    // out of a rotation.
    std::string ownerID;

    QCoro::Task<void> create(ManagedVaultCreate, ManagedVaultRequest) override { co_return; }
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest) override
    {
        co_return ManagedVaultRevision(latest);
    }
    QCoro::Task<void> write(Bytes, ManagedVaultRevision, ManagedVaultRequest) override
    {
        throw VaultError(VaultError::Case::syncUnavailable);
        // Never reached, but it makes the function a coroutine, so the error is kept in the task
        // and surfaces when it is awaited, not at the call.
        co_return;
    }
    QCoro::Task<ManagedVaultRevision> recover(std::string, ManagedVaultRequest) override
    {
        throw VaultError(VaultError::Case::syncUnavailable);
        co_return ManagedVaultRevision {};
    }
    QCoro::Task<ManagedVaultMembership> access(ManagedVaultRequest) override
    {
        // A copy: the value returned is moved from.
        co_return ManagedVaultMembership(membership);
    }
    QCoro::Task<void> claim(std::string, ManagedVaultRequest) override { co_return; }
    QCoro::Task<void> invite(
        std::string, std::string, ManagedInvitationRole, ManagedVaultRequest) override
    {
        co_return;
    }
    QCoro::Task<void> approve(
        std::string, std::string, Bytes, std::uint64_t, Bytes, ManagedVaultRequest) override
    {
        co_return;
    }
    QCoro::Task<void> cancelInvite(std::string, ManagedVaultRequest) override { co_return; }
    // Takes a rotation that names the current revision and has one envelope fewer than there are
    // devices: 20 envelopes for a list of 21. The device list is left untouched, so the next
    // rotation needs 20 again.
    QCoro::Task<void> revoke(ManagedVaultRotation rotation, ManagedVaultRequest) override
    {
        if (rotation.revision != latest.revision
            || rotation.deviceEnvelopes.size() != membership.devices.size() - 1) {
            throw VaultError(VaultError::Case::syncConflict);
        }
        // The new value is built in full from the old one before it is assigned, so epoch 1 and
        // revision 1 become 2 and 2. If the rotation has no envelope for the owner, at throws and
        // latest keeps its old epoch and revision.
        latest = { latest.epoch + 1, latest.revision + 1, std::move(rotation.ciphertext),
            ManagedVaultRole::owner, rotation.deviceEnvelopes.at(ownerID),
            std::move(rotation.recoveryEnvelope) };
        membership.epoch = latest.epoch;
        membership.revision = latest.revision;
        co_return;
    }
};

// The private keys are dropped on return; sealing an envelope to the device needs just its public
// key and ID.
ManagedVaultMembership::Device someDevice(const std::string& account, ManagedVaultRole role)
{
    const ManagedDevice device { VaultCipher::randomBytes(32), VaultCipher::randomBytes(32) };
    return { device.deviceID(), device.publicKey(), account, role };
}

// An owner's vault of 500 codes and a service whose list holds this computer, 19 other devices
// and the one to revoke.
struct Rotation {
    // The vault file, the access list and the latest snapshot must agree on epoch 1 and revision
    // 1, or the first revocation would meet a conflict.
    Rotation()
    {
        const std::string vaultID = ManagedKeyEncoding::encode(VaultCipher::randomBytes(32));
        const Bytes key = VaultCipher::randomBytes(32);
        LocalVault vault = vaultOfCodes();
        vault.storedDestination = VaultDestination::googleCloud;
        vault.recoverySeed = VaultCipher::randomBytes(32);
        vault.cloudUID = "account-a";
        vault.lastRevision = 1;
        vault.managedCloud
            = ManagedCloudBinding { vaultID, key, 1, ManagedVaultRole::owner, std::nullopt };
        bed.write(vault);

        // The account name must match the vault's cloudUID, so that the listed device is the one
        // this vault acts as.
        const ManagedDevice own = ManagedDevice::loadOrCreate(bed.keychain.keychain, "account-a");
        service->ownerID = own.deviceID();
        service->membership.epoch = 1;
        service->membership.revision = 1;
        service->membership.devices.push_back(
            { own.deviceID(), own.publicKey(), "account-a", ManagedVaultRole::owner });
        // Starts at 1 because the owner is already in the list: numbers 1 to 19 give 19 editors.
        for (std::size_t number = 1; number < remainingDevices; ++number) {
            service->membership.devices.push_back(
                someDevice("member-" + std::to_string(number), ManagedVaultRole::editor));
        }
        const auto target = someDevice("leaving", ManagedVaultRole::reader);
        targetID = target.deviceId;
        // Added last, at index 20, because the baseline takes the first 20 entries as the devices
        // that stay.
        service->membership.devices.push_back(target);
        service->latest = { 1, 1, ManagedVaultCrypto { vaultID, key, 1 }.seal(vault.document, 1),
            ManagedVaultRole::owner, std::nullopt, std::nullopt };
        model = bed.open({}, service);
    }

    // Declared before the model, so it is destroyed after it and outlives the vault opened from
    // it.
    VaultTestbed bed;
    std::shared_ptr<MemoryService> service = std::make_shared<MemoryService>();
    std::string targetID;
    std::unique_ptr<AuthenticatorVault> model;
};

// The epoch starts at 1 and rises with every accepted revocation, so 100 rounds end at 101.
void revocation20(benchmark::State& state)
{
    ensureApplication();
    Rotation rotation;
    for (auto _ : state) {
        const auto failure = TaskRunner::finish(rotation.model->managedAccess().revokeAccess(
            { ManagedRevocationTarget::Kind::device, rotation.targetID }));
        // Comes before the failure check so that a failed round leaves no sync pending either.
        rotation.model->cancelPendingSync();
        if (failure) {
            state.SkipWithError(("the revocation failed: "
                + failureMessage(failure).value_or("cancelled").toStdString())
                                    .c_str());
            break;
        }
    }
    state.counters["epoch"] = static_cast<double>(rotation.model->local().managedCloud->epoch);
}

// Nothing is sent to the service here, so it stays at epoch 1 and each round seals for the same
// next step, epoch 2 and revision 2, under a fresh key.
void revocation20Baseline(benchmark::State& state)
{
    ensureApplication();
    Rotation rotation;
    const LocalVault& local = rotation.model->local();
    const std::string& vaultID = local.managedCloud->id;
    for (auto _ : state) {
        const Bytes key = VaultCipher::randomBytes(32);
        const ManagedRecoveryKey recovery { vaultID, VaultCipher::randomBytes(32) };
        // Index 0 is the owner and the revoked device sits at index 20, so this seals for exactly
        // the devices that stay.
        for (std::size_t index = 0; index < remainingDevices; ++index) {
            const auto& device = rotation.service->membership.devices[index];
            benchmark::DoNotOptimize(ManagedDevice::seal(key, device.publicKey, device.deviceId,
                vaultID, 2, ManagedDevice::KeyPurpose::googleCloudDevice));
        }
        benchmark::DoNotOptimize(ManagedVaultCrypto { vaultID, key, 2 }.seal(local.document, 2));
        benchmark::DoNotOptimize(recovery.seal(key, 2));
        benchmark::DoNotOptimize(recovery.proof());
    }
}

} // namespace

// Real time is used because much of a round trip is spent waiting, which CPU time would leave out.
// The fixed 30 rounds limit how far the synced vault grows and give both halves the same count.
BENCHMARK(managedSync500Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(managedSync500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
// No fixed count is needed here, as a revocation leaves the list as long as it found it.
BENCHMARK(revocation20Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(revocation20)->Unit(benchmark::kMillisecond);

} // namespace tallykeep
