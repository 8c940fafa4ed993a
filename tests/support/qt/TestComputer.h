// TestComputer: one computer of a test, wired as ui/main.cpp wires the app: a data folder, a
// keychain, the app account, the backup clients and the real library on them, on a clock. The test
// chooses what each part is (Setup): a temporary folder of its own or one that outlives it, a
// keychain in memory or the session's keyring (KeyringKeychain), a fake account or the real one at
// the test service, the hosted clients of that service, an iCloud client over a cloud database
// signed in as one of its people, a fake clock the test moves or the system clock. Several of them
// are several computers or people.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CatalogLayout.h"
#include "FakeAccountSession.h"
#include "FakeClock.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

class CloudKitService;
class ManagedVaultAPI;
class ManagedVaultRemote;
class NetworkTransport;

// What a TestComputer is made of: each call chooses one part, the others stay as the defaults
// say.
class TestComputerSetup {
public:
    // A data folder that outlives the computer, as when the app is killed and started again in
    // another process; else a temporary one of its own.
    TestComputerSetup& inFolder(std::filesystem::path folder);
    // A keychain that outlives the computer (the session's keyring); else one in memory.
    TestComputerSetup& onKeychain(LocalKeychain& keychain);
    // The test service (TestService::address()) at which the real app account signs in and the
    // hosted clients ask; without it the account is a fake.
    TestComputerSetup& atService(TestServiceAddress service);
    // The hosted snapshot client of the service, as the library's "googleCloud" client.
    TestComputerSetup& withSnapshotClient();
    // The managed-vault client of the service; the engine gets inItsPlace when given.
    TestComputerSetup& withManagedClient(std::shared_ptr<ManagedVaultRemote> inItsPlace = nullptr);
    // The iCloud clients of the container on the cloud database, signed in as this computer's
    // person (CloudDatabaseWorld::open); no iCloud client without.
    TestComputerSetup& onCloudDatabase(
        std::string container, std::shared_ptr<CloudKitService> database);
    // The system clock, for a computer that waits on real time; else the fake clock.
    TestComputerSetup& onSystemClock();

private:
    friend class TestComputer;

    std::optional<std::filesystem::path> m_folder;
    LocalKeychain* m_keychain = nullptr;
    std::optional<TestServiceAddress> m_service;
    bool m_snapshotClient = false;
    bool m_managedClient = false;
    std::shared_ptr<ManagedVaultRemote> m_managedRemote;
    std::string m_container;
    std::shared_ptr<CloudKitService> m_cloudDatabase;
    bool m_systemClock = false;
};

class TestComputer {
public:
    using Setup = TestComputerSetup;

    explicit TestComputer(Setup setup = {});
    ~TestComputer();
    TestComputer(const TestComputer&) = delete;
    TestComputer& operator=(const TestComputer&) = delete;

    const std::filesystem::path& folder() const noexcept { return m_folder; }
    LocalKeychain& keychain() noexcept { return *m_keychain; }
    // The application's stores in the data folder.
    const VaultCatalogStore& store() const noexcept { return m_store; }
    // The clock of the library, the account and the transport: the fake one the test moves,
    // unless the setup chose the system clock.
    const Clock& clock() const;
    FakeClock& fakeClock() noexcept { return m_fakeClock; }

    // The account the library and the vaults use, and either of its two kinds.
    AccountSession& account();
    CloudAccount& cloudAccount() { return *m_cloudAccount; }
    FakeAccountSession& fakeAccount() noexcept { return m_fakeAccount; }
    // The id the real account is signed in as, or "".
    std::string accountID() const;
    // Signs the real account in as the Google subject of the service, without a browser, and
    // tells the library if it was made; fails the test when it cannot.
    void signIn(const TestService& service, const std::string& subject);

    // The real managed-vault client of the service, and what the engine uses in its place.
    const std::shared_ptr<ManagedVaultAPI>& managedClient() const noexcept
    {
        return m_managedClient;
    }
    const std::shared_ptr<ManagedVaultRemote>& managedRemote() const noexcept
    {
        return m_managedRemote;
    }

    // Writes the vault file and lists the vault in the catalog; the first listed is selected.
    Uuid addVault(
        const std::string& name, const std::optional<LocalVault>& contents = LocalVault {});
    // The library, made on the first call.
    VaultLibrary& library();
    // The app quits: the library goes with every vault model; the account stays.
    void quit() { m_library.reset(); }
    // The app started again on the same folder and keychain: a new real account restores the
    // session saved in the keychain, and the next library() makes a new library.
    void relaunch();

private:
    FakeClock m_fakeClock;
    std::optional<VaultFixtures::TemporaryFolder> m_ownFolder;
    std::optional<VaultFixtures::FakeKeychain> m_ownKeychain;
    std::filesystem::path m_folder;
    LocalKeychain* m_keychain;
    VaultCatalogStore m_store;
    CatalogLayout m_layout;
    Setup m_setup;
    std::shared_ptr<NetworkTransport> m_transport;
    FakeAccountSession m_fakeAccount;
    std::unique_ptr<CloudAccount> m_cloudAccount;
    std::shared_ptr<VaultRemote> m_snapshotClient;
    std::shared_ptr<ManagedVaultAPI> m_managedClient;
    std::shared_ptr<ManagedVaultRemote> m_managedRemote;
    std::unique_ptr<VaultLibrary> m_library;
};

} // namespace tallykeep
