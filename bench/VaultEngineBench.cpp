// The vault model's two hot paths beside baselines measured in the same run: adding one code to a
// 500-code vault and persisting it, against the bare store save of the same vault; and one sync
// with an in-memory snapshot backend where both sides hold 500 different codes, against the bare
// work it cannot avoid (open the remote snapshot, merge, seal the result, save the file). Keys
// are kept in memory; the files go to a temporary folder, fsync included.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "VaultFixtures.h"
#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "remote/VaultRemote.h"
#include "runtime/Clock.h"
#include "storage/LocalVaultStore.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

constexpr std::size_t vaultCodes = 500;

// QObjects and timers of the vault model want the application object.
void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tallykeep_bench";
        static char* argv[] = { name, nullptr };
        static QCoreApplication application(argc, argv);
    }
}

class SignedInAccount : public VaultIdentitySource {
public:
    bool hasSession() const override { return true; }
    std::int64_t generation() const override { return 1; }
    QCoro::Task<CloudAccountSession> authorizedSession() override
    {
        co_return CloudAccountSession { "bench-account", "bench-token", {}, {} };
    }
};

// Answers at once, so a sync runs start to end without the event loop.
class MemoryRemote : public VaultRemote {
public:
    bool requiresAccount() const override { return true; }
    QCoro::Task<std::optional<std::string>> providerAccountID() override
    {
        // The hosted service reports no account of its own.
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<VaultSnapshot>> fetch(std::string, VaultRemoteAccess) override
    {
        // co_return moves from a non-const lvalue in QCoro 0.8.
        co_return std::optional<VaultSnapshot>(snapshot);
    }
    QCoro::Task<std::uint64_t> save(
        Bytes ciphertext, std::uint64_t expected, std::string, VaultRemoteAccess) override
    {
        if ((snapshot ? snapshot->revision : 0) != expected) {
            throw VaultError(VaultError::Case::syncConflict);
        }
        snapshot = VaultSnapshot { expected + 1, std::move(ciphertext) };
        co_return expected + 1;
    }

    std::optional<VaultSnapshot> snapshot;
};

VaultDocument documentOf(const std::string& side, std::size_t count)
{
    const auto linkOf = [&side](std::size_t number) {
        const std::string label = side + std::to_string(number);
        return "otpauth://totp/" + label
            + ":user@example.com?secret=JBSWY3DPEHPK3PXP&issuer=" + label;
    };
    return BenchSupport::vaultOfLinks(count, linkOf).document;
}

Bytes benchSeed()
{
    return Bytes(32, 0x42);
}

// One vault file with its keys in memory.
class VaultOnDisk {
public:
    LocalVaultStore store()
    {
        const std::string idText = m_id.text();
        return LocalVaultStore(EncryptedVaultFile(m_keys.keychain, m_folder.path(),
            "vault-" + idText + ".bin", "bench-" + idText, "io.example.bench/vault/" + idText));
    }

    std::unique_ptr<AuthenticatorVault> open(VaultRemotes remotes)
    {
        auto vault = std::make_unique<AuthenticatorVault>(VaultSummary { m_id, "Bench" }, store(),
            std::move(remotes), CloudKitShareClients {}, m_account, nullptr, Clock::system());
        vault->cancelPendingSync();
        return vault;
    }

private:
    VaultFixtures::TemporaryFolder m_folder;
    VaultFixtures::FakeKeychain m_keys;
    SignedInAccount m_account;
    Uuid m_id = Uuid::random();
};

LocalVault onDeviceVault()
{
    LocalVault vault;
    vault.document = documentOf("Local", vaultCodes);
    return vault;
}

LocalVault backedUpVault()
{
    LocalVault vault = onDeviceVault();
    vault.storedDestination = VaultDestination::googleCloud;
    vault.recoverySeed = benchSeed();
    return vault;
}

OTPAuthURI addedAccount()
{
    return OTPAuthURI::parse("otpauth://totp/Added:me@example.com?secret=JBSWY3DPEHPK3PXP");
}

void storeSave500Baseline(benchmark::State& state)
{
    VaultOnDisk disk;
    LocalVaultStore store = disk.store();
    LocalVault vault = onDeviceVault();
    vault.document.add({ addedAccount() });
    for (auto _ : state) {
        store.save(vault);
    }
}

void addAndPersist500(benchmark::State& state)
{
    ensureApplication();
    VaultOnDisk disk;
    disk.store().save(onDeviceVault());
    auto vault = disk.open({});
    const std::vector<OTPAuthURI> added { addedAccount() };
    for (auto _ : state) {
        // Adding the same account again still writes the whole file, as every add does.
        vault->add(added);
    }
    state.counters["codes"] = static_cast<double>(vault->codes().size());
}

void syncBaseline500Each(benchmark::State& state)
{
    VaultOnDisk disk;
    LocalVaultStore store = disk.store();
    const VaultCrypto crypto(benchSeed(), VaultDestination::googleCloud);
    LocalVault local = backedUpVault();
    const Bytes remote = crypto.seal(documentOf("Remote", vaultCodes), 1);
    for (auto _ : state) {
        const VaultDocument merged = local.document.merging(crypto.open(remote, 1));
        benchmark::DoNotOptimize(crypto.seal(merged, 2));
        LocalVault saved = local;
        saved.document = merged;
        saved.lastRevision = 2;
        store.save(saved);
    }
}

void sync500Each(benchmark::State& state)
{
    ensureApplication();
    const VaultCrypto crypto(benchSeed(), VaultDestination::googleCloud);
    const VaultSnapshot remoteSnapshot { 1, crypto.seal(documentOf("Remote", vaultCodes), 1) };
    const LocalVault local = backedUpVault();
    VaultOnDisk disk;
    auto remote = std::make_shared<MemoryRemote>();
    disk.store().save(local);
    auto vault = disk.open({ { VaultDestination::googleCloud, remote } });
    for (auto _ : state) {
        state.PauseTiming();
        remote->snapshot = remoteSnapshot;
        disk.store().save(local);
        vault->reload();
        vault->cancelPendingSync();
        // Lets the cancelled debounce task end.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QCoro::Task<void> sync = vault->sync();
        if (!sync.isReady() || vault->local().lastRevision != 2) {
            state.SkipWithError("the sync did not finish at once");
            break;
        }
    }
}

} // namespace

BENCHMARK(storeSave500Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(addAndPersist500)->Unit(benchmark::kMillisecond);
BENCHMARK(syncBaseline500Each)->Unit(benchmark::kMillisecond);
BENCHMARK(sync500Each)->Unit(benchmark::kMillisecond);

} // namespace tallykeep
