// ManagedComputer: the wiring of one computer, as the app wires it, over test doubles only where
// the app meets no user: an in-memory keychain and the test service.
#include "ManagedComputer.h"

#include <QCoreApplication>
#include <algorithm>

#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "runtime/Clock.h"
#include "storage/VaultCatalogStore.h"
#include "transport/NetworkTransport.h"
#include "vault/VaultManagedAccess.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {

ManagedComputer::ManagedComputer(const TestService& service, const std::string& subject,
    std::shared_ptr<ManagedVaultRemote> managedRemote)
    : m_ownFolder(std::in_place)
    , m_ownKeychain(std::in_place)
    , m_folder(m_ownFolder->path())
    , m_keychain(&m_ownKeychain->keychain)
    , m_configuration(service.accountConfiguration())
    , m_transport(service.transport())
    , m_account(std::make_unique<CloudAccount>(m_configuration, *m_keychain, m_transport))
    , m_client(
          std::make_shared<ManagedVaultAPI>(*HTTPSEndpoint::parse(service.origin()), m_transport))
    , m_managedRemote(managedRemote ? std::move(managedRemote) : m_client)
    , m_id(Uuid::random())
{
    signIn(service, subject);
    store().save(LocalVault {});
    relaunch();
}

ManagedComputer::ManagedComputer(const std::string& origin, const std::string& caPath,
    LocalKeychain& keychain, std::filesystem::path folder, Uuid id, bool createVault)
    : m_folder(std::move(folder))
    , m_keychain(&keychain)
    , m_configuration(TestService::accountConfiguration(origin))
    , m_restoresAccount(true)
    , m_transport(TestService::transportTrusting(caPath))
    , m_client(std::make_shared<ManagedVaultAPI>(*HTTPSEndpoint::parse(origin), m_transport))
    , m_managedRemote(m_client)
    , m_id(id)
{
    if (createVault) {
        store().save(LocalVault {});
    }
    relaunch();
}

void ManagedComputer::signIn(const TestService& service, const std::string& subject)
{
    const auto failure = TaskRunner::finish(m_account->signIn(
        CloudAccount::Provider::google, service.identityToken("google", subject)));
    if (failure || !m_account->session()) {
        ADD_FAILURE() << "the computer of " << subject << " could not sign in";
    } else {
        m_accountID = m_account->session()->uid;
    }
}

ManagedComputer::~ManagedComputer()
{
    close();
}

void ManagedComputer::close()
{
    if (!m_vault) {
        return;
    }
    // A sync that an operation asked for at its end is still waiting out its delay: cancelled,
    // it ends on the next turn of the event loop and leaves nothing suspended.
    m_vault->cancelPendingSync();
    QCoreApplication::processEvents();
    m_vault.reset();
}

LocalVaultStore ManagedComputer::store()
{
    return VaultCatalogStore::standard(*m_keychain, m_folder).vault(m_id);
}

ManagedDevice ManagedComputer::device()
{
    return ManagedDevice::loadOrCreate(*m_keychain, m_accountID);
}

LocalVault ManagedComputer::stored()
{
    return store().load();
}

void ManagedComputer::write(const LocalVault& vault)
{
    store().save(vault);
}

void ManagedComputer::relaunch()
{
    close();
    if (m_restoresAccount) {
        m_account = std::make_unique<CloudAccount>(m_configuration, *m_keychain, m_transport);
        m_accountID = m_account->session() ? m_account->session()->uid : std::string();
    }
    m_vault = std::make_unique<AuthenticatorVault>(VaultSummary { m_id, "Shared" }, store(),
        VaultRemotes {}, CloudKitShareClients {}, *m_account, m_managedRemote, Clock::system());
    m_vault->cancelPendingSync();
}

std::exception_ptr ManagedComputer::run(QCoro::Task<void> task)
{
    return TaskRunner::finish(std::move(task), std::chrono::seconds(30));
}

void ManagedComputer::add(const std::string& name)
{
    m_vault->add({ OTPAuthURI::parse(
        "otpauth://totp/Example:" + name + "?secret=JBSWY3DPEHPK3PXP&issuer=Example") });
    m_vault->cancelPendingSync();
}

std::set<std::string> ManagedComputer::names() const
{
    std::set<std::string> found;
    for (const auto& code : m_vault->codes()) {
        found.insert(code.token.accountName);
    }
    return found;
}

void ManagedComputer::enable()
{
    const auto failure = run(m_vault->enableBackup(VaultDestination::googleCloud));
    EXPECT_FALSE(failure) << "enabling failed: " << syncError();
    m_vault->cancelPendingSync();
}

void ManagedComputer::admit(ManagedComputer& joiner, ManagedInvitationRole role)
{
    const auto invitation
        = TaskRunner::valueOf(m_vault->managedAccess().createInvitation(joiner.accountID(), role));
    ASSERT_FALSE(run(joiner.vault().managedJoining().acceptInvitation(invitation)));
    const std::string deviceID = joiner.device().deviceID();
    const auto access = TaskRunner::valueOf(m_vault->managedAccess().accessMembership());
    const auto claimed = std::find_if(access.membership.invites.begin(),
        access.membership.invites.end(), [&deviceID](const auto& invite) {
            return invite.claim && invite.claim->deviceId == deviceID;
        });
    ASSERT_NE(claimed, access.membership.invites.end()) << "no claim of the joining computer";
    ASSERT_FALSE(run(m_vault->managedAccess().approveInvitation(*claimed)));
    ASSERT_FALSE(run(joiner.vault().managedJoining().checkInvitation()));
    ASSERT_TRUE(joiner.vault().local().managedCloud) << joiner.syncError();
}

void ManagedComputer::sync()
{
    EXPECT_FALSE(run(m_vault->sync()));
}

std::string ManagedComputer::syncError() const
{
    return m_vault->syncError() ? m_vault->syncError()->toStdString() : std::string();
}

} // namespace tallykeep
