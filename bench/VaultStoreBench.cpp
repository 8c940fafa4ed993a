// Opening the catalog and its vaults from disk, and saving one vault, beside baselines measured in
// the same run. The catalog lists 10 vaults of 500 codes each; opening it reads, opens, decodes
// and checks the catalog and every vault, with the keys in memory or in the real Secret Service
// (run inside scripts/test-session). A save is compared with the bare fsync'd write of the same
// sealed bytes, so the cost of the sync and the cost of the store can be told apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/AtomicFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

constexpr std::size_t vaultCount = 10;
constexpr std::size_t codesPerVault = 500;

// Items in a map: the keychain costs nothing, so the figure is the store's own.
class MemoryKeychain : public KeychainBackend {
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

class BenchFolder {
public:
    BenchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        auto pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
            + "/tallykeep-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        m_path = pattern;
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

LocalVault vaultOfCodes(std::size_t vaultNumber)
{
    LocalVault vault;
    for (std::size_t account = 0; account < codesPerVault; ++account) {
        const auto name = std::to_string(vaultNumber) + "-" + std::to_string(account);
        vault.document.entries.push_back({ Uuid::random(),
            "otpauth://totp/Issuer%20" + name + ":user" + name
                + "@example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Issuer%20" + name
                + "&algorithm=SHA256&digits=8&period=60" });
    }
    vault.document = vault.document.validated();
    return vault;
}

// A catalog of vaultCount vaults written through the store, over the given keychain.
class CatalogOnDisk {
public:
    CatalogOnDisk(KeychainBackend& items, std::string service)
        : m_keychain(std::move(service), items, m_legacy)
        , m_store(m_keychain, m_folder.path(), "local-vaults-v3",
              LocalVaultStore(EncryptedVaultFile(m_keychain, m_folder.path(), "vault-v2.bin",
                  "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2")))
    {
        VaultCatalog catalog { .version = 1, .vaults = {}, .selectedID = {} };
        for (std::size_t number = 0; number < vaultCount; ++number) {
            const auto id = Uuid::random();
            catalog.vaults.push_back({ id, "Vault " + std::to_string(number) });
            m_store.vault(id).save(vaultOfCodes(number));
        }
        catalog.selectedID = catalog.vaults.front().id;
        m_store.index().write(viewOf(Json::write(catalog.toJson())));
    }
    CatalogOnDisk(const CatalogOnDisk&) = delete;
    CatalogOnDisk& operator=(const CatalogOnDisk&) = delete;
    ~CatalogOnDisk()
    {
        try {
            for (const auto& summary : m_store.read().vaults) {
                m_store.vault(summary.id).discard();
            }
            m_keychain.remove(m_store.index().keyAccount());
        } catch (...) {
            // Left-over items of a benchmark harm nothing.
        }
    }

    const VaultCatalogStore& store() const noexcept { return m_store; }
    const std::filesystem::path& folder() const noexcept { return m_folder.path(); }

    // What the library does at start: the catalog, then every vault in it.
    std::size_t openEverything() const
    {
        std::size_t codes = 0;
        for (const auto& summary : m_store.read().vaults) {
            codes += m_store.vault(summary.id).load().document.entries.size();
        }
        return codes;
    }

private:
    BenchFolder m_folder;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain;
    VaultCatalogStore m_store;
};

void runOpen(benchmark::State& state, KeychainBackend& items, std::string service)
{
    CatalogOnDisk catalog(items, std::move(service));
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
    MemoryKeychain items;
    runOpen(state, items, "io.example.bench.vault");
}
BENCHMARK(openCatalogMemoryKeychain)->Unit(benchmark::kMillisecond);

// Needs a Secret Service with an unlocked default collection, as scripts/test-session starts.
void openCatalogSecretService(benchmark::State& state)
{
    BenchFolder lockFolder;
    SecretServiceKeychain items(lockFolder.path() / "keychain.lock");
    EmptyKeychain legacy;
    const std::string service = "io.example.bench-" + std::to_string(::getpid()) + ".vault";
    try {
        LocalKeychain(service, items, legacy).read("probe");
    } catch (const std::exception&) {
        state.SkipWithError("no usable Secret Service (run inside scripts/test-session)");
        return;
    }
    runOpen(state, items, service);
}
BENCHMARK(openCatalogSecretService)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines of the open: only reading the eleven files, and reading them plus parsing the same
// plaintexts as untyped JSON, with no cipher, records or rules.
void openBaselineReadFiles(benchmark::State& state)
{
    MemoryKeychain items;
    CatalogOnDisk catalog(items, "io.example.bench.vault");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(catalog.folder())) {
        files.push_back(entry.path());
    }
    for (auto _ : state) {
        for (const auto& file : files) {
            benchmark::DoNotOptimize(AtomicFile::read(file));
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
    BenchFolder folder;
    MemoryKeychain items;
    EmptyKeychain legacy;
    LocalKeychain keychain { "io.example.bench.vault", items, legacy };
    LocalVaultStore store { EncryptedVaultFile(keychain, folder.path(), "vault-save.bin",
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
