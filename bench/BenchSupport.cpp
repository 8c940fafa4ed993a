// The benchmarks' application object, catalog on disk and its vaults.
#include "BenchSupport.h"

#include <QApplication>
#include <utility>

#include "json/Json.h"

namespace tallykeep::BenchSupport {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tallykeep_bench";
    static char* argv[] = { name, nullptr };
    // Never destroyed: a static application would be torn down after Qt's own global objects at
    // exit and crash there, once every benchmark has already reported.
    static QCoreApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            return new QCoreApplication(argc, argv);
        }
        // The test session picks the offscreen platform for the tests; a paint must reach X.
        qputenv("QT_QPA_PLATFORM", "xcb");
        return static_cast<QCoreApplication*>(new QApplication(argc, argv));
    }();
    return *instance;
}

std::string totpLink(const std::string& name)
{
    return "otpauth://totp/Issuer%20" + name + ":user" + name
        + "@example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Issuer%20" + name;
}

LocalVault vaultOfLinks(std::size_t count, const std::function<std::string(std::size_t)>& linkOf)
{
    LocalVault vault;
    for (std::size_t position = 0; position < count; ++position) {
        vault.document.entries.push_back({ Uuid::random(), SecureString(linkOf(position)) });
    }
    vault.document = vault.document.validated();
    return vault;
}

CatalogOnDisk::CatalogOnDisk(
    KeychainBackend& items, std::string service, std::size_t vaultCount, const VaultOf& vaultOf)
    : m_keychain(std::move(service), items, m_legacy)
    , m_store(VaultCatalogStore::standard(m_keychain, m_folder.path()))
{
    VaultCatalog catalog { .version = 1, .vaults = {}, .selectedID = {} };
    for (std::size_t number = 0; number < vaultCount; ++number) {
        const auto id = Uuid::random();
        catalog.vaults.push_back({ id, "Vault " + std::to_string(number) });
        m_store.vault(id).save(vaultOf(number));
    }
    catalog.selectedID = catalog.vaults.front().id;
    m_store.index().write(viewOf(Json::write(catalog.toJson())));
}

CatalogOnDisk::~CatalogOnDisk()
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

std::size_t CatalogOnDisk::openEverything() const
{
    // As the library opens them: every key read in one batch.
    const LocalKeychain::ReadBatch batch(m_keychain);
    std::size_t codes = 0;
    for (const auto& summary : m_store.read().vaults) {
        codes += m_store.vault(summary.id).load().document.entries.size();
    }
    return codes;
}

} // namespace tallykeep::BenchSupport
