// tallykeep-cloud: the hosted backup from the command line, for developers and for scripts,
// beside the app's backup screens. It wires the program's own classes exactly as the app
// does (the Info dictionary beside it, the data folder, the keyring, the cloud account and the
// snapshot client), so the app finds whatever it did. It cannot run while the app runs: they
// share the data folder's lock.
//
//   tallykeep-cloud status             the account and every vault's backup
//   tallykeep-cloud sign-in            Google sign-in in the browser (the address is printed too)
//   tallykeep-cloud sign-out
//   tallykeep-cloud back-up [VAULT]    backs the selected (or named) vault up; prints its key
//   tallykeep-cloud sync [VAULT]       syncs the selected (or named) vault now
//   tallykeep-cloud restore KEY NAME   a new vault NAME restored from a recovery key
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "info/InfoDictionary.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "managed/ManagedVaultAPI.h"
#include "remote/VaultAPI.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "storage/DataFolderLock.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "transport/NetworkTransport.h"
#include "vault/VaultLibrary.h"

using namespace tallykeep;

namespace {

int usage()
{
    std::fputs("usage: tallykeep-cloud status | sign-in | sign-out | back-up [VAULT] |"
               " sync [VAULT] | restore KEY NAME\n",
        stderr);
    return 2;
}

// Runs a started task on the event loop to its end and rethrows its failure.
void finish(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto watcher = [](QCoro::Task<void> task, bool& done, std::exception_ptr& failure,
                       QEventLoop& loop) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    }(std::move(task), done, failure, loop);
    if (!done) {
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The application's wiring, as ui/main.cpp makes it: one transport for every request.
class Wiring {
public:
    Wiring(const InfoDictionary& info, TransportSettings transportSettings)
        : m_bundleIdentifier(info.text(InfoKey::bundleIdentifier)
                                 .value_or(std::string(LocalKeychain::defaultBundleIdentifier)))
        , m_folder(EncryptedVaultFile::defaultDirectory(m_bundleIdentifier))
        , m_lock(m_folder)
        , m_transport(std::make_shared<NetworkTransport>(std::move(transportSettings)))
        , m_keychain(LocalKeychain::service(m_bundleIdentifier), m_secretService, m_legacy)
        , m_store(VaultCatalogStore::standard(m_keychain, m_folder))
        , m_account(CloudAccountConfiguration::fromInfo(info), m_keychain, m_transport)
        , m_library(m_store, VaultAPI::configured(info, m_transport), CloudKitClients {},
              ManagedVaultAPI::configured(info, m_transport), m_account, nullptr, Clock::system())
    {
    }

    const std::shared_ptr<NetworkTransport>& transport() const { return m_transport; }
    CloudAccount& account() { return m_account; }
    VaultLibrary& library() { return m_library; }

    // The named vault, else the selected one; throws for a name the catalog does not hold.
    AuthenticatorVault& vault(const std::optional<std::string>& name)
    {
        if (m_library.loadError()) {
            throw std::runtime_error(m_library.loadError()->toStdString());
        }
        if (name) {
            // A copy: selecting a vault replaces the catalog, and with it the list walked here.
            const std::vector<VaultSummary> vaults = m_library.catalog()->vaults;
            for (const auto& summary : vaults) {
                if (summary.name == *name) {
                    m_library.select(summary);
                }
            }
            if (m_library.selected()->summary().name != *name) {
                throw std::runtime_error("no vault is named " + *name);
            }
        }
        return *m_library.selected();
    }

private:
    std::string m_bundleIdentifier;
    std::filesystem::path m_folder;
    DataFolderLock m_lock;
    std::shared_ptr<NetworkTransport> m_transport;
    SecretServiceKeychain m_secretService;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain;
    VaultCatalogStore m_store;
    CloudAccount m_account;
    VaultLibrary m_library;
};

void status(Wiring& wiring)
{
    const auto& session = wiring.account().session();
    std::printf("account: %s\n",
        !wiring.account().config()
            ? "cloud sign-in is not configured in this build"
            : (session ? ("signed in as " + session->uid).c_str() : "signed out"));
    std::printf("hosted backup: %s\n",
        wiring.library().remotes().contains(VaultDestination::googleCloud) ? "configured"
                                                                           : "not configured");
    // A copy: selecting a vault replaces the catalog, and with it the list walked here.
    const std::vector<VaultSummary> vaults = wiring.library().catalog()->vaults;
    for (const auto& summary : vaults) {
        wiring.library().select(summary);
        const AuthenticatorVault& vault = *wiring.library().selected();
        std::printf("%s: %zu codes, %s, revision %llu\n", summary.name.c_str(),
            vault.codes().size(), std::string(rawValue(vault.local().destination())).c_str(),
            static_cast<unsigned long long>(vault.local().lastRevision));
    }
}

void signIn(Wiring& wiring, const InfoDictionary& info)
{
    GoogleLoopbackSignIn google(
        GoogleOAuthEndpoints::fromInfo(info), wiring.transport(), [](const QUrl& url) {
            std::printf("Sign in with Google in your browser:\n  %s\n",
                url.toString(QUrl::FullyEncoded).toUtf8().constData());
            std::fflush(stdout);
            if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
                QDesktopServices::openUrl(url);
            }
            // The address is printed: the user can open it by hand.
            return true;
        });
    CloudSignIn signIn(wiring.account(), &google, nullptr);
    finish(signIn.signInWithGoogle());
    std::printf("signed in as %s\n", wiring.account().session()->uid.c_str());
}

int run(const QStringList& arguments, const InfoDictionary& info)
{
    if (arguments.isEmpty()) {
        return usage();
    }
    const std::string command = arguments.front().toStdString();
    const std::optional<std::string> name
        = arguments.size() > 1 ? std::optional(arguments.at(1).toStdString()) : std::nullopt;
    // Every command but the usage is about the hosted service: one whose requests would all fail
    // stops here, naming what to fix, before a browser is opened or a vault is touched.
    TransportSettings transportSettings = TransportSettings::fromInfo(info);
    if (transportSettings.extraTrustAnchorsError) {
        throw *transportSettings.extraTrustAnchorsError;
    }
    Wiring wiring(info, std::move(transportSettings));
    if (command == "status") {
        status(wiring);
    } else if (command == "sign-in") {
        signIn(wiring, info);
    } else if (command == "sign-out") {
        wiring.library().accountDidSignOut();
    } else if (command == "back-up") {
        AuthenticatorVault& vault = wiring.vault(name);
        finish(vault.enableBackup(VaultDestination::googleCloud));
        std::printf("backed up %s; its recovery key:\n  %s\n", vault.summary().name.c_str(),
            vault.recoveryKey().value_or("").c_str());
    } else if (command == "sync") {
        AuthenticatorVault& vault = wiring.vault(name);
        finish(vault.sync());
        if (vault.syncError()) {
            throw std::runtime_error(vault.syncError()->toStdString());
        }
        std::printf("synced %s at revision %llu\n", vault.summary().name.c_str(),
            static_cast<unsigned long long>(vault.local().lastRevision));
    } else if (command == "restore" && arguments.size() == 3) {
        wiring.library().create(arguments.at(2).toStdString());
        AuthenticatorVault& vault = *wiring.library().selected();
        finish(wiring.library().restore(
            arguments.at(1).toStdString(), VaultDestination::googleCloud, &vault));
        std::printf(
            "restored %zu codes into %s\n", vault.codes().size(), vault.summary().name.c_str());
    } else {
        return usage();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The browser is opened through the desktop when there is one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tallykeep"));
    const InfoDictionary info = InfoDictionary::bundled();
    // The command runs inside the event loop, so that quitting it lets the network close first.
    QTimer::singleShot(0, [&info] {
        int code = 1;
        try {
            code = run(QGuiApplication::arguments().mid(1), info);
        } catch (const OperationCancelled&) {
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tallykeep-cloud: %s\n", error.what());
        }
        QCoreApplication::exit(code);
    });
    return QGuiApplication::exec();
}
