// Opening the catalog and its vaults from disk, and saving one vault, beside baselines measured in
// the same run. The catalog lists 10 vaults of 500 codes each; opening it reads, opens, decodes
// and checks the catalog and every vault, with the keys in memory or in the real Secret Service
// (run inside scripts/test-session), and both in turn in one benchmark for their ratio. A save is
// compared with the bare fsync'd write of the same sealed bytes, so the cost of the sync and the
// cost of the store can be told apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "FakeKeychainBackend.h"
#include "VaultFixtures.h"
#include "crypto/VaultCipher.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/AtomicFile.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t vaultCount = 10;
constexpr std::size_t codesPerVault = 500;

LocalVault vaultOfCodes(std::size_t vaultNumber)
{
    return BenchSupport::vaultOfLinks(codesPerVault, [vaultNumber](std::size_t account) {
        return BenchSupport::totpLink(std::to_string(vaultNumber) + "-" + std::to_string(account))
            + "&algorithm=SHA256&digits=8&period=60";
    });
}

void runOpen(benchmark::State& state, KeychainBackend& items, std::string service)
{
    const BenchSupport::CatalogOnDisk catalog(items, std::move(service), vaultCount, vaultOfCodes);
    for (auto _ : state) {
        if (catalog.openEverything() != vaultCount * codesPerVault) {
            state.SkipWithError("a vault lost codes");
            return;
        }
    }
    state.counters["vaults"] = vaultCount;
}

void openCatalogMemoryKeychain(benchmark::State& state)
{
    // Items in a map: the keychain costs nothing, so the figure is the store's own.
    FakeKeychainBackend items;
    runOpen(state, items, "io.example.bench.vault");
}
BENCHMARK(openCatalogMemoryKeychain)->Unit(benchmark::kMillisecond);

// The service of the benchmark's items in the real Secret Service, or nothing (the state then
// says why) when there is no usable one: it needs an unlocked default collection, as
// scripts/test-session starts.
std::optional<std::string> secretServiceFor(benchmark::State& state, KeychainBackend& items)
{
    EmptyKeychain legacy;
    const std::string service = "io.example.bench-" + std::to_string(::getpid()) + ".vault";
    try {
        LocalKeychain(service, items, legacy).read("probe");
    } catch (const std::exception&) {
        state.SkipWithError("no usable Secret Service (run inside scripts/test-session)");
        return std::nullopt;
    }
    return service;
}

void openCatalogSecretService(benchmark::State& state)
{
    const VaultFixtures::TemporaryFolder lockFolder;
    SecretServiceKeychain items(lockFolder.path() / "keychain.lock");
    if (const auto service = secretServiceFor(state, items)) {
        runOpen(state, items, *service);
    }
}
BENCHMARK(openCatalogSecretService)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both opens in turn in every iteration, the keys in memory and in the Secret Service, so that a
// shared machine whose load drifts weighs on both alike; reports each mean and their ratio.
void openCatalogSecretServiceAgainstMemory(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const VaultFixtures::TemporaryFolder lockFolder;
    SecretServiceKeychain secretService(lockFolder.path() / "keychain.lock");
    const auto service = secretServiceFor(state, secretService);
    if (!service) {
        return;
    }
    FakeKeychainBackend memory;
    const BenchSupport::CatalogOnDisk inMemory(
        memory, "io.example.bench.vault", vaultCount, vaultOfCodes);
    const BenchSupport::CatalogOnDisk inKeyring(secretService, *service, vaultCount, vaultOfCodes);
    Clock::duration baseline {};
    Clock::duration measured {};
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto baselineCodes = inMemory.openEverything();
        const auto middle = Clock::now();
        const auto measuredCodes = inKeyring.openEverything();
        const auto end = Clock::now();
        if (baselineCodes != vaultCount * codesPerVault || measuredCodes != baselineCodes) {
            state.SkipWithError("a vault lost codes");
            return;
        }
        baseline += middle - start;
        measured += end - middle;
    }
    const auto milliseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count()
            / static_cast<double>(state.iterations());
    };
    state.counters["memory_ms"] = milliseconds(baseline);
    state.counters["secret_service_ms"] = milliseconds(measured);
    state.counters["ratio"] = milliseconds(measured) / milliseconds(baseline);
}
BENCHMARK(openCatalogSecretServiceAgainstMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines of the open: only reading the eleven files, and reading them plus parsing the same
// plaintexts as untyped JSON, with no cipher, records or rules.
void openBaselineReadFiles(benchmark::State& state)
{
    FakeKeychainBackend items;
    const BenchSupport::CatalogOnDisk catalog(
        items, "io.example.bench.vault", vaultCount, vaultOfCodes);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(catalog.folder())) {
        files.push_back(entry.path());
    }
    for (auto _ : state) {
        for (const auto& file : files) {
            benchmark::DoNotOptimize(AtomicFile::read(file, EncryptedVaultFile::maxPlaintextSize));
        }
    }
}
BENCHMARK(openBaselineReadFiles)->Unit(benchmark::kMillisecond);

void openBaselineParseJson(benchmark::State& state)
{
    std::vector<std::string> plaintexts;
    for (std::size_t number = 0; number < vaultCount; ++number) {
        plaintexts.push_back(Json::write(vaultOfCodes(number).toJson()));
    }
    for (auto _ : state) {
        for (const auto& text : plaintexts) {
            benchmark::DoNotOptimize(nlohmann::json::parse(text));
        }
    }
}
BENCHMARK(openBaselineParseJson)->Unit(benchmark::kMillisecond);

struct SaveFixture {
    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keys;
    LocalVaultStore store { EncryptedVaultFile(keys.keychain, folder.path(), "vault-save.bin",
        "local-vaults-v3-save", "io.quorvane.authenticator/local-vault/v3/save") };
    LocalVault vault = vaultOfCodes(0);
};

// The whole save: rules, JSON, seal, temporary file, two fsyncs and the rename.
void saveVault(benchmark::State& state)
{
    SaveFixture fixture;
    for (auto _ : state) {
        fixture.store.save(fixture.vault);
    }
}
BENCHMARK(saveVault)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save without touching the disk: rules, JSON and seal.
void saveVaultWithoutFile(benchmark::State& state)
{
    const SaveFixture fixture;
    const Bytes key(32, 7);
    for (auto _ : state) {
        LocalVaultStore::checked(fixture.vault);
        const auto json = Json::writeSecure(fixture.vault.toJson());
        benchmark::DoNotOptimize(VaultCipher::seal(viewOf(json), key, viewOf("context")));
    }
}
BENCHMARK(saveVaultWithoutFile)->Unit(benchmark::kMillisecond);

// Baseline: the same number of sealed bytes written in place and fsync'd once.
void saveBaselineFsyncedWrite(benchmark::State& state)
{
    const SaveFixture fixture;
    const auto size = Json::write(fixture.vault.toJson()).size() + VaultCipher::overhead;
    const std::vector<std::uint8_t> bytes(size, 0x5a);
    const auto file = fixture.folder.path() / "baseline.bin";
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(size)
            && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            state.SkipWithError("baseline write failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(saveBaselineFsyncedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tallykeep
