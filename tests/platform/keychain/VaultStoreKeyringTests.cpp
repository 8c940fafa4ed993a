// The vault store and the catalog over the real Secret Service: gnome-keyring in the private
// session that the test runner starts. A second keychain object plays the next start of the app.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KeyringKeychain.h"
#include "VaultFixtures.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Writes a catalog and vaults through one set of keychain and store objects, then reads them back
// through a second set on the same folder and service name, so the result depends on what the
// keyring and the files hold. KeyringStore bundles such a set. The batch test builds its reading
// side by hand, to put CountingKeychain between LocalKeychain and the keyring. Both tests end by
// removing their keys, because the keyring is shared while the folder is temporary.
const Uuid personalID = *Uuid::parse("896C432B-7B64-4911-8C78-6EE48105F423");

// The real keyring, counting what reaches it: lookups of one item and bulk reads.
class CountingKeychain : public KeychainBackend {
public:
    explicit CountingKeychain(KeychainBackend& keyring)
        : m_keyring(keyring)
    {
    }

    Match copyData(std::string_view service, std::string_view account) override
    {
        // Counted before the call is passed on, so a lookup that finds nothing or fails counts
        // too.
        ++lookups;
        return m_keyring.copyData(service, account);
    }
    std::optional<Items> copyAll(std::string_view service) override
    {
        ++bulkReads;
        return m_keyring.copyAll(service);
    }
    Status add(std::string_view service, std::string_view account, ByteView data) override
    {
        return m_keyring.add(service, account, data);
    }
    Status update(std::string_view service, std::string_view account, ByteView data) override
    {
        return m_keyring.update(service, account, data);
    }
    Status remove(std::string_view service, std::string_view account) override
    {
        return m_keyring.remove(service, account);
    }

    int lookups = 0;
    int bulkReads = 0;

private:
    KeychainBackend& m_keyring;
};

struct KeyringStore {
    KeyringStore(const std::filesystem::path& folder, const std::string& service)
        : keyring(service, folder / "keychain.lock")
        , keychain(keyring.keychain())
        , store(VaultCatalogStore::standard(keychain, folder / "vaults"))
    {
    }

    // The order matters: members are built as declared, keychain comes from keyring, and store is
    // built on keychain. Destruction runs the other way, so the store goes first.
    KeyringKeychain keyring;
    LocalKeychain& keychain;
    VaultCatalogStore store;
};

TEST(VaultStoreKeyring, VaultAndCatalogReloadThroughTheKeyringAndDiscardRemovesTheKey)
{
    const VaultFixtures::TemporaryFolder folder;
    // The suite shares one keyring with every other test, so the items get a service of their own.
    const auto service = KeyringKeychain::newService("store");
    const Uuid workID = Uuid::random();
    auto vault = VaultFixtures::validVault("cloudKit");
    vault.document = VaultFixtures::vaultWithCodes(50).document;
    VaultCatalog catalog;
    {
        // The scope destroys the first set of objects before the next one is built, so none of
        // them can serve the reads below.
        KeyringStore first(folder.path(), service);
        catalog = first.store.read();
        catalog.vaults.push_back({ workID, "Work" });
        catalog.selectedID = workID;
        // The JSON temporary lives to the end of this statement, so the view of it stays valid
        // during the write.
        first.store.index().write(viewOf(Json::write(catalog.toJson())));
        first.store.vault(workID).save(vault);
    }

    KeyringStore next(folder.path(), service);
    EXPECT_EQ(next.store.read(), catalog);
    EXPECT_EQ(next.store.vault(workID).load(), vault);
    EXPECT_EQ(next.store.vault(personalID).load(), LocalVault {});
    const auto key = next.keychain.read("local-vaults-v3-" + workID.text());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);

    next.store.vault(workID).discard();
    next.store.vault(personalID).discard();
    // discard is called for vaults only, so the catalog's own item is removed by name.
    next.keychain.remove("local-vaults-v3-catalog");
    EXPECT_EQ(next.keychain.read("local-vaults-v3-" + workID.text()), std::nullopt);
    EXPECT_EQ(next.keychain.read("local-vaults-v3-catalog"), std::nullopt);
}

// What the library does at start: the catalog and every vault, with every key from one read.
TEST(VaultStoreKeyring, OpeningEveryVaultInOneBatchTakesEveryKeyFromOneBulkRead)
{
    const VaultFixtures::TemporaryFolder folder;
    const auto service = KeyringKeychain::newService("store");
    std::vector<std::pair<Uuid, LocalVault>> written;
    {
        KeyringStore first(folder.path(), service);
        auto catalog = first.store.read();
        // A fresh catalog is expected to list one vault already, and this entry stands for it:
        // with the three added below, both sides of the size check come to 4. It is never saved,
        // so it must load empty.
        written.emplace_back(personalID, LocalVault {});
        for (int number = 1; number <= 3; ++number) {
            const Uuid id = Uuid::random();
            catalog.vaults.push_back({ id, "Vault " + std::to_string(number) });
            written.emplace_back(id, VaultFixtures::vaultWithCodes(number * 10));
            first.store.vault(id).save(written.back().second);
        }
        first.store.index().write(viewOf(Json::write(catalog.toJson())));
    }

    SecretServiceKeychain secretService(folder.path() / "keychain.lock");
    CountingKeychain counting(secretService);
    EmptyKeychain legacy;
    LocalKeychain keychain(service, counting, legacy);
    const auto store = VaultCatalogStore::standard(keychain, folder.path() / "vaults");
    {
        // The batch lasts to the end of this scope, so the catalog and all four vaults are read
        // inside it.
        const LocalKeychain::ReadBatch batch(keychain);
        EXPECT_EQ(store.read().vaults.size(), written.size());
        for (const auto& [id, vault] : written) {
            EXPECT_EQ(store.vault(id).load(), vault);
        }
    }
    // Checked before the clean-up below, whose keychain calls could raise the counts. A key
    // fetched singly instead of from the bulk read would show up as a lookup.
    EXPECT_EQ(counting.bulkReads, 1);
    EXPECT_EQ(counting.lookups, 0);

    for (const auto& [id, vault] : written) {
        store.vault(id).discard();
    }
    keychain.remove("local-vaults-v3-catalog");
}

} // namespace
} // namespace tallykeep
