// TestComputer: the application's wiring, over test doubles only where the test chose them.
#include "TestComputer.h"

#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "cloudkit/CloudKitClients.h"
#include "managed/ManagedVaultAPI.h"
#include "remote/VaultAPI.h"
#include "runtime/Clock.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/NetworkTransport.h"

namespace tallykeep {

// Collects a test's choices in a setup object, then builds one computer from them, filling the
// gaps with a temporary folder, an in-memory keychain and fakes. The constructor wires the
// transport and service clients once and ends in relaunch, which makes the real account when a
// service was chosen. The library is built only when first asked for, from whatever account stands
// then, and is dropped at each relaunch.
TestComputerSetup& TestComputerSetup::inFolder(std::filesystem::path folder)
{
    m_folder = std::move(folder);
    return *this;
}

TestComputerSetup& TestComputerSetup::onKeychain(LocalKeychain& keychain)
{
    m_keychain = &keychain;
    return *this;
}

TestComputerSetup& TestComputerSetup::atService(TestServiceAddress service)
{
    m_service = std::move(service);
    return *this;
}

TestComputerSetup& TestComputerSetup::withSnapshotClient()
{
    m_snapshotClient = true;
    return *this;
}

TestComputerSetup& TestComputerSetup::withManagedClient(
    std::shared_ptr<ManagedVaultRemote> inItsPlace)
{
    m_managedClient = true;
    m_managedRemote = std::move(inItsPlace);
    return *this;
}

TestComputerSetup& TestComputerSetup::onCloudDatabase(
    std::string container, std::shared_ptr<CloudKitService> database)
{
    m_container = std::move(container);
    m_cloudDatabase = std::move(database);
    return *this;
}

TestComputerSetup& TestComputerSetup::onSystemClock()
{
    m_systemClock = true;
    return *this;
}

// The setup is moved into its member last, since the initialisers before it still read it. The
// owned folder and keychain come before the path and pointer taken from them, and the store before
// the layout that uses it.
TestComputer::TestComputer(Setup setup)
    : m_ownFolder(
        setup.m_folder ? std::nullopt : std::make_optional<VaultFixtures::TemporaryFolder>())
    , m_ownKeychain(
          setup.m_keychain ? std::nullopt : std::make_optional<VaultFixtures::FakeKeychain>())
    , m_folder(setup.m_folder ? *setup.m_folder : m_ownFolder->path())
    , m_keychain(setup.m_keychain ? setup.m_keychain : &m_ownKeychain->keychain)
    , m_store(VaultCatalogStore::standard(*m_keychain, m_folder))
    , m_layout(m_store)
    , m_setup(std::move(setup))
{
    // Without a service no transport or hosted client is made, even if the setup asked for one.
    if (m_setup.m_service) {
        m_transport = TestService::transportTrusting(
            m_setup.m_service->caPath, m_setup.m_systemClock ? nullptr : &m_fakeClock);
        const HTTPSEndpoint endpoint = *HTTPSEndpoint::parse(m_setup.m_service->origin);
        if (m_setup.m_snapshotClient) {
            m_snapshotClient = std::make_shared<VaultAPI>(endpoint, m_transport);
        }
        if (m_setup.m_managedClient) {
            m_managedClient = std::make_shared<ManagedVaultAPI>(endpoint, m_transport);
        }
    }
    // A remote given by the test takes precedence over the real client, which is still made and
    // can be reached through managedClient.
    m_managedRemote = m_setup.m_managedRemote ? m_setup.m_managedRemote : m_managedClient;
    relaunch();
}

TestComputer::~TestComputer() = default;

const Clock& TestComputer::clock() const
{
    return m_setup.m_systemClock ? Clock::system() : m_fakeClock;
}

AccountSession& TestComputer::account()
{
    // The cast gives both branches one common type; the real account is used whenever it exists.
    return m_cloudAccount ? static_cast<AccountSession&>(*m_cloudAccount) : m_fakeAccount;
}

std::string TestComputer::accountID() const
{
    return m_cloudAccount && m_cloudAccount->session() ? m_cloudAccount->session()->uid
                                                       : std::string();
}

void TestComputer::signIn(const TestService& service, const std::string& subject)
{
    // Blocks on a nested event loop until the sign-in ends. A task that returns without leaving a
    // session counts as a failure too.
    const auto failure = TaskRunner::finish(m_cloudAccount->signIn(
        CloudAccount::Provider::google, service.identityToken("google", subject)));
    if (failure || !m_cloudAccount->session()) {
        ADD_FAILURE() << "the computer of " << subject << " could not sign in";
        return;
    }
    // A library not made yet needs no notice: it is handed the account when library() builds it.
    if (m_library) {
        m_library->accountDidSignIn();
    }
}

Uuid TestComputer::addVault(const std::string& name, const std::optional<LocalVault>& contents)
{
    return m_layout.add(name, contents);
}

VaultLibrary& TestComputer::library()
{
    if (!m_library) {
        CloudKitClients cloudKit;
        if (m_setup.m_cloudDatabase) {
            cloudKit = CloudKitClients::of(m_setup.m_container, m_setup.m_cloudDatabase);
        }
        m_library = std::make_unique<VaultLibrary>(m_store, m_snapshotClient, std::move(cloudKit),
            m_managedRemote, account(), nullptr, clock());
    }
    return *m_library;
}

void TestComputer::relaunch()
{
    // The library was built on the account about to be replaced, so it must go first. References
    // taken from library() or cloudAccount() before a relaunch must not be used after it.
    quit();
    if (m_setup.m_service) {
        m_cloudAccount = std::make_unique<CloudAccount>(
            TestService::accountConfiguration(m_setup.m_service->origin), *m_keychain, m_transport,
            m_setup.m_systemClock ? nullptr : &m_fakeClock);
    }
}

} // namespace tallykeep
