// LibraryHarness: a vault folder over an in-memory keychain, with the application's stores on it,
// on which a test lays out a catalog and vault files before it builds the real library, with a
// fake account (signed in), a fake clock, fake network monitors, a fake snapshot backend and the
// pasteboard the codes view copies to. LibraryFixture is the same as a GoogleTest fixture.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#include "CatalogLayout.h"
#include "FakeAccountSession.h"
#include "FakeClock.h"
#include "FakeNetworkMonitor.h"
#include "FakePasteboard.h"
#include "FakeVaultRemote.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "pasteboard/SecretPasteboard.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

class ManagedVaultRemote;

struct LibraryHarness {
    LibraryHarness();

    // Writes the vault file and lists the vault in the catalog file; the first listed vault is
    // selected. Without contents the vault is listed but its file is never written.
    Uuid addVault(const std::string& name, std::optional<LocalVault> contents = LocalVault {});
    // The catalog as its file holds it, read without the library's keychain.
    VaultCatalog catalogOnDisk() const;
    // The real library on the folder, with the fake snapshot backend as its "googleCloud"
    // client (or none) and managedRemote as its managed-vault client.
    std::unique_ptr<VaultLibrary> makeLibrary(bool withSnapshotClient = true);
    // The library's model of a vault, found among its children; null when it has none.
    static AuthenticatorVault* modelOf(const VaultLibrary& library, const Uuid& id);

    // A backup of the document at the fake backend, sealed under the seed for "googleCloud".
    void putBackup(const Bytes& seed, const VaultDocument& document, std::uint64_t revision);

    std::filesystem::path catalogFile() const;
    // Overwrites the catalog file with bytes that do not open, returning what it held.
    std::string damageCatalog() const;
    void restoreCatalog(const std::string& bytes) const;

    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keychain;
    VaultCatalogStore store;
    FakeAccountSession account;
    FakeClock clock;
    FakeNetworkMonitorFactory monitors;
    std::shared_ptr<FakeVaultRemote> remote = std::make_shared<FakeVaultRemote>();
    // Set to offer managed-vault invitations.
    std::shared_ptr<ManagedVaultRemote> managedRemote;
    FakePasteboard clipboard;
    SecretPasteboard pasteboard { clipboard, clock };
    CatalogLayout layout { store };
};

class LibraryFixture : public ::testing::Test, public LibraryHarness { };

} // namespace tallykeep
