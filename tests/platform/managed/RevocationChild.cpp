// The child side of the revocation crash test, and the parent's start of a child.
#include "RevocationChild.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdlib>
#include <iostream>

#include "ManagedComputer.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "runtime/FailureMessage.h"
#include "storage/LocalKeychain.h"
#include "vault/VaultManagedAccess.h"

namespace tallykeep::revocationtest {
namespace {

constexpr const char* targetVariable = "TK_REVOCATION_CHILD";
constexpr const char* originVariable = "TK_REVOCATION_ORIGIN";
constexpr const char* caVariable = "TK_REVOCATION_CA";
constexpr const char* keyringVariable = "TK_REVOCATION_KEYRING";
constexpr const char* folderVariable = "TK_REVOCATION_FOLDER";
constexpr const char* vaultVariable = "TK_REVOCATION_VAULT";
constexpr const char* codeVariable = "TK_REVOCATION_CODE";

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

int runChild()
{
    static int argc = 1;
    static char name[] = "revocation-child";
    static char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    const std::filesystem::path folder = variable(folderVariable);
    SecretServiceKeychain secretService(keyringLock(folder));
    EmptyKeychain legacy;
    LocalKeychain keychain(variable(keyringVariable), secretService, legacy);
    const auto vaultID = Uuid::parse(variable(vaultVariable));
    if (!vaultID) {
        std::cout << "failed no vault id" << std::endl;
        return 1;
    }
    ManagedComputer owner(
        variable(originVariable), variable(caVariable), keychain, folder, *vaultID);
    if (!owner.vault().isReady()) {
        std::cout << "failed the vault did not load" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    owner.add(variable(codeVariable));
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
    static_cast<void>(ManagedComputer::run(owner.vault().sync()));
    std::cout << "synced" << std::endl;
    return 0;
}

// Runs during static initialisation, before the test main, so the child runs no tests.
[[maybe_unused]] const int childExit = [] {
    if (std::getenv(targetVariable)) {
        std::exit(runChild());
    }
    return 0;
}();

} // namespace

std::filesystem::path keyringLock(const std::filesystem::path& folder)
{
    return folder / "keychain.lock";
}

std::unique_ptr<QProcess> startChild(const ChildSetting& setting)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&environment](const char* name, const std::string& value) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value));
    };
    set(targetVariable, setting.target);
    set(originVariable, setting.origin);
    set(caVariable, setting.caPath);
    set(keyringVariable, setting.keyringService);
    set(folderVariable, setting.folder.string());
    set(vaultVariable, setting.vaultID.text());
    set(codeVariable, setting.code);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), QStringList {});
    return child;
}

bool waitUntilReady(QProcess& child)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(30000)) {
            return false;
        }
    }
    return child.readLine().trimmed() == "ready";
}

} // namespace tallykeep::revocationtest
