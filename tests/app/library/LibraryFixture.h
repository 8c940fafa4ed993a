// LibraryFixture: a vault folder over an in-memory keychain in which a test lays out a catalog and
// vault files before it builds a library on them, with a fake account, a fake snapshot backend
// for "googleCloud" and fake network monitors.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeAccountSession.h"
#include "FakeClock.h"
#include "FakeNetworkMonitor.h"
#include "FakeVaultRemote.h"
#include "VaultFixtures.h"
#include "errors/VaultError.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture();

    // Writes the vault file and lists the vault in the catalog file; the first listed vault is
    // selected. Without contents the vault is listed but its file is never written.
    Uuid addVault(const std::string& name, std::optional<LocalVault> contents = LocalVault {});
    // The catalog as its file holds it, read without the library's keychain.
    VaultCatalog catalogOnDisk() const;
    // Builds the library on the folder, with the fake backend as its snapshot client or with no
    // backup client at all.
    std::unique_ptr<VaultLibrary> makeLibrary(bool withRemote = true);
    // The library's model of a vault, found among its children; null when it has none.
    static AuthenticatorVault* modelOf(const VaultLibrary& library, const Uuid& id);
    // The case of the VaultError the action throws; nothing when it throws none.
    template <class Action> static std::optional<VaultError::Case> vaultErrorOf(Action action)
    {
        try {
            action();
        } catch (const VaultError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    }

    // A backup of the document at the fake backend, sealed under the seed for "googleCloud".
    void putBackup(const Bytes& seed, const VaultDocument& document, std::uint64_t revision);

    VaultFixtures::TemporaryFolder m_folder;
    VaultFixtures::FakeKeychain m_keychain;
    VaultCatalogStore m_store;
    FakeAccountSession m_account;
    FakeClock m_clock;
    std::shared_ptr<FakeVaultRemote> m_remote = std::make_shared<FakeVaultRemote>();
    FakeNetworkMonitorFactory m_monitors;
    std::vector<VaultSummary> m_listed;
};

} // namespace tallykeep
