// The vault store and the catalog over the real Secret Service: gnome-keyring in the private
// session that the test runner starts. A second keychain object plays the next start of the app.
#include <gtest/gtest.h>

#include <string>

#include "KeyringKeychain.h"
#include "VaultFixtures.h"
#include "storage/VaultCatalogStore.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

const Uuid personalID = *Uuid::parse("896C432B-7B64-4911-8C78-6EE48105F423");

struct KeyringStore {
    KeyringStore(const std::filesystem::path& folder, const std::string& service)
        : keyring(service, folder / "keychain.lock")
        , keychain(keyring.keychain())
        , store(VaultCatalogStore::standard(keychain, folder / "vaults"))
    {
    }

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
        KeyringStore first(folder.path(), service);
        catalog = first.store.read();
        catalog.vaults.push_back({ workID, "Work" });
        catalog.selectedID = workID;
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
    next.keychain.remove("local-vaults-v3-catalog");
    EXPECT_EQ(next.keychain.read("local-vaults-v3-" + workID.text()), std::nullopt);
    EXPECT_EQ(next.keychain.read("local-vaults-v3-catalog"), std::nullopt);
}

} // namespace
} // namespace tallykeep
