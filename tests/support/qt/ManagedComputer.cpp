// ManagedComputer: the wiring of one computer, as the app wires it, over test doubles only where
// the app meets no user: an in-memory keychain and the test service.
#include "ManagedComputer.h"

#include <QCoreApplication>
#include <algorithm>

#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "vault/VaultManagedAccess.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {

// Joins an account, a keychain, a folder and a vault file into one computer and drives its vault
// model through whole operations. A vault file that is to be created is saved before open builds
// the model on it; relaunch is a close followed by an open. The model's pending sync is cancelled
// after open, add and enable, so that it does not run in the middle of a test's own steps. admit
// works on two of these objects, owner and joiner, in turn.
ManagedComputer::ManagedComputer(const TestService& service, const std::string& subject,
    std::shared_ptr<ManagedVaultRemote> managedRemote)
    : m_computer(TestComputer::Setup()
                     .atService(service.address())
                     .withManagedClient(std::move(managedRemote))
                     .onSystemClock())
    , m_id(Uuid::random())
{
    // Signed in before open, so the model starts with a session.
    signIn(service, subject);
    store().save(LocalVault {});
    open();
}

ManagedComputer::ManagedComputer(const TestServiceAddress& service, LocalKeychain& keychain,
    std::filesystem::path folder, Uuid id, bool createVault)
    : m_computer(TestComputer::Setup()
                     .inFolder(std::move(folder))
                     .onKeychain(keychain)
                     .atService(service)
                     .withManagedClient()
                     .onSystemClock())
    , m_restoresAccount(true)
    , m_id(id)
{
    // For the first run only: on a later one this would replace the vault left in the folder with
    // an empty one.
    if (createVault) {
        store().save(LocalVault {});
    }
    open();
}

void ManagedComputer::signIn(const TestService& service, const std::string& subject)
{
    m_computer.signIn(service, subject);
}

ManagedComputer::~ManagedComputer()
{
    close();
}

void ManagedComputer::close()
{
    // There is no model if open threw during a relaunch; the destructor's close then has nothing
    // to end.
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
    return m_computer.store().vault(m_id);
}

ManagedDevice ManagedComputer::device()
{
    return ManagedDevice::loadOrCreate(m_computer.keychain(), accountID());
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
    // The model goes first and comes back last, because it is built on the computer's account.
    // Without m_restoresAccount the account object stays as it is and only the model is new.
    close();
    if (m_restoresAccount) {
        m_computer.relaunch();
    }
    open();
}

void ManagedComputer::open()
{
    // The remotes and share clients are left at their defaults, so the managed remote is the one
    // service handed to the model.
    m_vault = std::make_unique<AuthenticatorVault>(VaultSummary { m_id, "Shared" }, store(),
        VaultRemotes {}, CloudKitShareClients {}, m_computer.account(), m_computer.managedRemote(),
        m_computer.clock());
    m_vault->cancelPendingSync();
}

std::exception_ptr ManagedComputer::run(QCoro::Task<void> task)
{
    return TaskRunner::finish(std::move(task), std::chrono::seconds(30));
}

void ManagedComputer::add(const std::string& name)
{
    // The name goes into the URI unescaped, so one holding '?', '#' or '%' would change how the
    // URI is parsed. The secret and issuer are the same for each code; only the account name tells
    // them apart.
    m_vault->add({ OTPAuthURI::parse(
        "otpauth://totp/Example:" + name + "?secret=JBFHX9CSUMMI2IFV&issuer=Example") });
    m_vault->cancelPendingSync();
}

std::set<std::string> ManagedComputer::names() const
{
    // Being a set, it shows two codes with the same account name as one.
    std::set<std::string> found;
    for (const auto& code : m_vault->codes()) {
        found.insert(code.token.accountName);
    }
    return found;
}

void ManagedComputer::enable()
{
    const auto failure = run(m_vault->enableBackup(VaultDestination::googleCloud));
    // EXPECT and not ASSERT, so the pending sync below is dropped even when enabling failed.
    EXPECT_FALSE(failure) << "enabling failed: " << syncError();
    m_vault->cancelPendingSync();
}

// Each step needs what the other computer has just left at the service, so the order is fixed. A
// failing ASSERT returns from this function only: the calling test goes on unless it checks for a
// fatal failure itself.
void ManagedComputer::admit(ManagedComputer& joiner, ManagedInvitationRole role)
{
    const auto invitation
        = TaskRunner::valueOf(m_vault->managedAccess().createInvitation(joiner.accountID(), role));
    ASSERT_FALSE(run(joiner.vault().managedJoining().acceptInvitation(invitation)));
    const std::string deviceID = joiner.device().deviceID();
    const auto access = TaskRunner::valueOf(m_vault->managedAccess().accessMembership());
    // Matched by device, since the list may hold other invitations. An invitation nobody has
    // claimed is passed over before its claim is read.
    const auto claimed = std::find_if(access.membership.invites.begin(),
        access.membership.invites.end(), [&deviceID](const auto& invite) {
            return invite.claim && invite.claim->deviceId == deviceID;
        });
    ASSERT_NE(claimed, access.membership.invites.end()) << "no claim of the joining computer";
    ASSERT_FALSE(run(m_vault->managedAccess().approveInvitation(*claimed)));
    ASSERT_FALSE(run(joiner.vault().managedJoining().checkInvitation()));
    // A check can end without an error and still have adopted nothing, so the stored result is
    // tested as well.
    ASSERT_TRUE(joiner.vault().local().managedCloud) << joiner.syncError();
}

void ManagedComputer::sync()
{
    EXPECT_FALSE(run(m_vault->sync()));
}

std::string ManagedComputer::syncError() const
{
    // An error with an empty text looks the same here as no error.
    return m_vault->syncError() ? m_vault->syncError()->toStdString() : std::string();
}

} // namespace tallykeep
