// The child side of the revocation crash test, and the parent's start of a child.
#include "RevocationChild.h"

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>

#include "KeyringKeychain.h"
#include "ManagedComputer.h"
#include "TestChild.h"
#include "runtime/FailureMessage.h"
#include "vault/VaultManagedAccess.h"

namespace tallykeep::revocationtest {
namespace {

// Both ends of the hand-over between the crash test and its child process. startChild puts the
// setting into environment variables, and runChild in the new process reads them back under the
// same names, rebuilds the owner's computer from them and reports its progress in words on
// standard output. The crash test searches for some of these words, so a change here has to be
// matched there.
constexpr const char* targetVariable = "TK_REVOCATION_CHILD";
constexpr const char* originVariable = "TK_REVOCATION_ORIGIN";
constexpr const char* caVariable = "TK_REVOCATION_CA";
constexpr const char* keyringVariable = "TK_REVOCATION_KEYRING";
constexpr const char* lockVariable = "TK_REVOCATION_LOCK";
constexpr const char* folderVariable = "TK_REVOCATION_FOLDER";
constexpr const char* vaultVariable = "TK_REVOCATION_VAULT";
constexpr const char* codeVariable = "TK_REVOCATION_CODE";

// An unset variable reads as empty; building a string from the null pointer that getenv returns
// would be undefined.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

int runChild(const char*)
{
    static int argc = 1;
    static char name[] = "revocation-child";
    static char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    KeyringKeychain keyring(variable(keyringVariable), variable(lockVariable));
    const auto vaultID = Uuid::parse(variable(vaultVariable));
    if (!vaultID) {
        std::cout << "failed no vault id" << std::endl;
        return 1;
    }
    ManagedComputer owner({ variable(originVariable), variable(caVariable) }, keyring.keychain(),
        variable(folderVariable), *vaultID);
    if (!owner.vault().isReady()) {
        std::cout << "failed the vault did not load" << std::endl;
        return 1;
    }
    // endl flushes each word at once, since a killed process loses whatever is still buffered.
    std::cout << "ready" << std::endl;
    owner.add(variable(codeVariable));
    // Printed only after add returns, so once the parent has read the word it can demand this code
    // from the reloaded vault. A kill between the two leaves the code unclaimed.
    std::cout << "added" << std::endl;
    const auto failure = ManagedComputer::run(owner.vault().managedAccess().revokeAccess(
        { ManagedRevocationTarget::Kind::device, variable(targetVariable) }));
    if (failure) {
        std::cout << "failed "
                  << failureMessage(failure).value_or(QStringLiteral("cancelled")).toStdString()
                  << std::endl;
        return 1;
    }
    std::cout << "revoked" << std::endl;
    owner.vault().cancelPendingSync();
    // The result is dropped: the word below says that the sync ended, not that it succeeded.
    static_cast<void>(ManagedComputer::run(owner.vault().sync()));
    std::cout << "synced" << std::endl;
    return 0;
}

// Initialising this constant makes the check before main, and the variable name it needs is
// constexpr, so it is ready by then.
[[maybe_unused]] const int childExit = TestChild::runIfChild(targetVariable, runChild);

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

std::unique_ptr<QProcess> startChild(const ChildSetting& setting)
{
    return TestChild::start({ { targetVariable, text(setting.target) },
        { originVariable, text(setting.service.origin) },
        { caVariable, text(setting.service.caPath) },
        { keyringVariable, text(setting.keyringService) },
        { lockVariable, text(setting.keyringLock.string()) },
        { folderVariable, text(setting.folder.string()) },
        { vaultVariable, text(setting.vaultID.text()) }, { codeVariable, text(setting.code) } });
}

} // namespace tallykeep::revocationtest
