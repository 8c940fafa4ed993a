// ManagedComputer: one computer in a managed-vault test: a TestComputer (its own data folder and
// keychain, its cloud account signed in to the test service as a Google subject, the real
// managed-vault client over loopback HTTPS) with the model of one vault on them. Several of them
// against one TestService are several people and computers sharing a managed vault. The model's
// scheduled syncs are dropped: the tests run every sync and check themselves.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "TestComputer.h"
#include "TestService.h"
#include "managed/ManagedVaultAPI.h"
#include "storage/LocalVaultStore.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

class ManagedComputer {
public:
    // A computer of the subject's account, signed in, with one empty vault on this device only.
    // managedRemote replaces the real client, for tests that change what it reports.
    ManagedComputer(const TestService& service, const std::string& subject,
        std::shared_ptr<ManagedVaultRemote> managedRemote = nullptr);
    // A computer whose data folder and keychain outlive it, as when the app is killed and
    // started again in another process: it restores the session saved in the keychain and opens
    // the vault file with that id in the folder, which it first creates empty when asked to.
    ManagedComputer(const TestServiceAddress& service, LocalKeychain& keychain,
        std::filesystem::path folder, Uuid id, bool createVault = false);
    ~ManagedComputer();
    ManagedComputer(const ManagedComputer&) = delete;
    ManagedComputer& operator=(const ManagedComputer&) = delete;

    // Signs the account in as the Google subject of the service.
    void signIn(const TestService& service, const std::string& subject);

    AuthenticatorVault& vault() { return *m_vault; }
    CloudAccount& account() { return m_computer.cloudAccount(); }
    std::string accountID() const { return m_computer.accountID(); }
    // The real client of this computer, on its own transport.
    const std::shared_ptr<ManagedVaultAPI>& client() const { return m_computer.managedClient(); }
    // This computer's key pair for its account, as the model uses it.
    ManagedDevice device();

    // The vault file as it is on disk.
    LocalVault stored();
    // Writes the file directly, as another version of the app might have left it.
    void write(const LocalVault& vault);
    // The app started again on the same folder and keychain: a new model loads the file (and,
    // for a computer whose keychain outlives it, a new account restores the saved session).
    void relaunch();

    // Runs a model operation to its end; its failure, or null.
    static std::exception_ptr run(QCoro::Task<void> task);
    // Adds a code of that account name.
    void add(const std::string& name);
    // The account names of the live codes.
    std::set<std::string> names() const;

    // Enables the hosted backup (a managed vault with this computer as its owner); fails the
    // test when it fails.
    void enable();
    // This owner invites the joiner's account with the role, the joiner accepts and claims, the
    // owner approves and the joiner's next check adopts the vault; fails the test otherwise.
    void admit(ManagedComputer& joiner, ManagedInvitationRole role);
    // A sync; its error, if any, is in syncError.
    void sync();
    // The model's sync error, or "".
    std::string syncError() const;

private:
    LocalVaultStore store();
    // Opens the model of the vault file.
    void open();
    // Ends the model and whatever it left waiting.
    void close();

    TestComputer m_computer;
    bool m_restoresAccount = false;
    Uuid m_id;
    std::unique_ptr<AuthenticatorVault> m_vault;
};

} // namespace tallykeep
