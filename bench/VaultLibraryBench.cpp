// Loading the vault library and publishing the selected vault's ordered codes, beside the bare
// reads of the same catalog and vault files measured in the same run. The catalog lists 10
// vaults of 500 codes each and the keys are kept in memory, so the difference between the two
// figures is the library's own cost: one model per vault and the sort of the codes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FakeKeychainBackend.h"
#include "account/AccountSession.h"
#include "errors/VaultError.h"
#include "network/NetworkMonitor.h"
#include "runtime/Clock.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

constexpr std::size_t libraryVaults = 10;
constexpr std::size_t codesPerLibraryVault = 500;

// Signed out: no vault of this library syncs anyway, all of them are kept on this device.
class SignedOutAccount : public AccountSession {
public:
    bool hasSession() const override { return false; }
    std::int64_t generation() const override { return 0; }
    QCoro::Task<CloudAccountSession> authorizedSession() override
    {
        throw VaultError(VaultError::Case::signInRequired);
        co_return CloudAccountSession {};
    }
    void signOut() override { }
};

// Issuers in reverse order of the ids, so that the sort has work to do.
LocalVault libraryVault(std::size_t vaultNumber)
{
    return BenchSupport::vaultOfLinks(codesPerLibraryVault, [vaultNumber](std::size_t account) {
        return BenchSupport::totpLink(
            std::to_string(vaultNumber) + "-" + std::to_string(codesPerLibraryVault - account));
    });
}

// The catalog of the library, with its keys in memory.
class LibraryFolder {
public:
    LibraryFolder()
        : m_catalog(m_items, "io.example.bench.library.vault", libraryVaults, libraryVault)
    {
    }

    const BenchSupport::CatalogOnDisk& catalog() const noexcept { return m_catalog; }

private:
    FakeKeychainBackend m_items;
    BenchSupport::CatalogOnDisk m_catalog;
};

// Baseline: what any start must do, the catalog and every vault file read, opened and checked.
void libraryFileReads(benchmark::State& state)
{
    const LibraryFolder folder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.catalog().openEverything());
    }
}
BENCHMARK(libraryFileReads)->Unit(benchmark::kMillisecond);

// The library built on the same folder, and the selected vault's codes in display order.
void libraryLoadAndSelectedCodes(benchmark::State& state)
{
    const LibraryFolder folder;
    SignedOutAccount account;
    for (auto _ : state) {
        auto library
            = std::make_unique<VaultLibrary>(folder.catalog().store(), nullptr, CloudKitClients {},
                nullptr, account, VaultLibrary::NetworkMonitorFactory {}, Clock::system());
        const AuthenticatorVault* selected = library->selected();
        if (selected == nullptr) {
            state.SkipWithError("the catalog did not open");
            return;
        }
        const std::vector<VerificationCode> codes = selected->codes();
        if (codes.size() != codesPerLibraryVault) {
            state.SkipWithError("the selected vault did not open");
            return;
        }
        benchmark::DoNotOptimize(codes.data());
        // Tearing the models down is not part of opening the window.
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(libraryLoadAndSelectedCodes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallykeep
