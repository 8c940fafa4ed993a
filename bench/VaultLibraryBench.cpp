// Loading the vault library and publishing the selected vault's ordered codes, beside the bare
// reads of the same catalog and vault files measured in the same run. The catalog lists 10
// vaults of 500 codes each and the keys are kept in memory, so the difference between the two
// figures is the library's own cost: one model per vault and the sort of the codes.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "account/AccountSession.h"
#include "errors/VaultError.h"
#include "keychain/EmptyKeychain.h"
#include "network/NetworkMonitor.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t libraryVaults = 10;
constexpr std::size_t codesPerLibraryVault = 500;

class InMemoryKeychain : public KeychainBackend {
public:
    Match copyData(std::string_view service, std::string_view account) override
    {
        const auto found = m_items.find(keyOf(service, account));
        if (found == m_items.end()) {
            return { KeychainStatus::itemNotFound, std::nullopt };
        }
        return { KeychainStatus::success, found->second };
    }
    std::int32_t add(std::string_view service, std::string_view account, ByteView data) override
    {
        return m_items.try_emplace(keyOf(service, account), bytesOf(data)).second
            ? KeychainStatus::success
            : KeychainStatus::duplicateItem;
    }
    std::int32_t update(std::string_view service, std::string_view account, ByteView data) override
    {
        const auto found = m_items.find(keyOf(service, account));
        if (found == m_items.end()) {
            return KeychainStatus::itemNotFound;
        }
        found->second = bytesOf(data);
        return KeychainStatus::success;
    }
    std::int32_t remove(std::string_view service, std::string_view account) override
    {
        return m_items.erase(keyOf(service, account)) != 0 ? KeychainStatus::success
                                                           : KeychainStatus::itemNotFound;
    }

private:
    static std::pair<std::string, std::string> keyOf(
        std::string_view service, std::string_view account)
    {
        return { std::string(service), std::string(account) };
    }

    std::map<std::pair<std::string, std::string>, Bytes> m_items;
};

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

class LibraryFolder {
public:
    LibraryFolder()
        : m_folder(makeFolder())
        , m_keychain("io.example.bench.library.vault", m_items, m_legacy)
        , m_store(m_keychain, m_folder, "local-vaults-v3",
              LocalVaultStore(EncryptedVaultFile(m_keychain, m_folder, "vault-v2.bin",
                  "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2")))
    {
        VaultCatalog catalog { .version = 1, .vaults = {}, .selectedID = {} };
        for (std::size_t number = 0; number < libraryVaults; ++number) {
            const Uuid id = Uuid::random();
            catalog.vaults.push_back({ id, "Vault " + std::to_string(number) });
            m_store.vault(id).save(vaultOfCodes(number));
        }
        catalog.selectedID = catalog.vaults.front().id;
        m_store.index().write(viewOf(Json::write(catalog.toJson())));
    }
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;
    ~LibraryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const VaultCatalogStore& store() const noexcept { return m_store; }

private:
    static std::filesystem::path makeFolder()
    {
        const char* base = std::getenv("TMPDIR");
        auto pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
            + "/tallykeep-library-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        return pattern;
    }

    // Issuers in reverse order of the ids, so that the sort has work to do.
    static LocalVault vaultOfCodes(std::size_t vaultNumber)
    {
        LocalVault vault;
        for (std::size_t account = 0; account < codesPerLibraryVault; ++account) {
            const auto name = std::to_string(vaultNumber) + "-"
                + std::to_string(codesPerLibraryVault - account);
            vault.document.entries.push_back({ Uuid::random(),
                "otpauth://totp/Issuer%20" + name + ":user" + name
                    + "@example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Issuer%20"
                    + name });
        }
        vault.document = vault.document.validated();
        return vault;
    }

    std::filesystem::path m_folder;
    InMemoryKeychain m_items;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain;
    VaultCatalogStore m_store;
};

// Baseline: what any start must do, the catalog and every vault file read, opened and checked.
void libraryFileReads(benchmark::State& state)
{
    const LibraryFolder folder;
    for (auto _ : state) {
        std::size_t codes = 0;
        for (const VaultSummary& summary : folder.store().read().vaults) {
            codes += folder.store().vault(summary.id).load().document.entries.size();
        }
        benchmark::DoNotOptimize(codes);
    }
}
BENCHMARK(libraryFileReads)->Unit(benchmark::kMillisecond);

// The library built on the same folder, and the selected vault's codes in display order.
void libraryLoadAndSelectedCodes(benchmark::State& state)
{
    const LibraryFolder folder;
    SignedOutAccount account;
    for (auto _ : state) {
        auto library = std::make_unique<VaultLibrary>(folder.store(), nullptr, nullptr, nullptr,
            account, VaultLibrary::NetworkMonitorFactory {});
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
