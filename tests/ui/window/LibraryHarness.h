// LibraryHarness: a vault folder over an in-memory keychain on which the window tests lay out
// vaults before they build the real library, with a fake account and network monitors and the
// pasteboard the codes view copies to. Shared by the window and picker tests.
#pragma once

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeAccountSession.h"
#include "FakeClock.h"
#include "FakeManagedVaultRemote.h"
#include "FakeNetworkMonitor.h"
#include "FakePasteboard.h"
#include "VaultFixtures.h"
#include "pasteboard/SecretPasteboard.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"
#include "json/Json.h"

namespace tallykeep {

struct LibraryHarness {
    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keychain;
    VaultCatalogStore store { keychain.keychain, folder.path(), "local-vaults-v3",
        LocalVaultStore(EncryptedVaultFile(keychain.keychain, folder.path(), "vault-v2.bin",
                            "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2"),
            "local-v1") };
    FakeAccountSession account;
    FakeNetworkMonitorFactory monitors;
    // Set to offer managed-vault invitations.
    std::shared_ptr<ManagedVaultRemote> managedRemote;
    FakeClock clock;
    FakePasteboard clipboard;
    SecretPasteboard pasteboard { clipboard, clock };
    std::vector<VaultSummary> listed;

    // Writes the vault file and lists it in the catalog; the first vault listed is selected.
    Uuid addVault(const std::string& name, const LocalVault& contents = LocalVault {})
    {
        const Uuid id = Uuid::random();
        store.vault(id).save(contents);
        listed.push_back({ id, name });
        const VaultCatalog catalog { 1, listed, listed.front().id };
        store.index().write(viewOf(Json::write(catalog.toJson())));
        return id;
    }

    std::unique_ptr<VaultLibrary> makeLibrary()
    {
        return std::make_unique<VaultLibrary>(
            store, nullptr, nullptr, managedRemote, account, [this] { return monitors.make(); },
            clock);
    }

    std::filesystem::path catalogFile() const
    {
        return folder.path() / VaultCatalogStore::catalogFileName;
    }

    // Overwrites the catalog file with bytes that do not open, returning what it held.
    std::string damageCatalog() const
    {
        std::ifstream in(catalogFile(), std::ios::binary);
        std::string original((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(catalogFile(), std::ios::binary | std::ios::trunc) << "not a sealed box";
        return original;
    }

    void restoreCatalog(const std::string& bytes) const
    {
        std::ofstream(catalogFile(), std::ios::binary | std::ios::trunc) << bytes;
    }
};

} // namespace tallykeep
