// The program entry, and the one place that chooses the implementations of the platform
// services: the Secret Service for keychain items, the XDG data folder for vault files,
// QNetworkInformation for the network watch, QClipboard for copied secrets, a local socket for
// links opened while the application already runs, one HTTPS transport for the hosted service's
// clients configured by the Info dictionary, Google sign-in in the browser and the update check,
// and the cloud database for iCloud. Before
// anything else it closes the process to dumps and debuggers and takes the arguments out of the
// process list.
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "app/AuthenticatorApp.h"
#include "app/StartupFailure.h"
#include "clouddb/CloudDatabase.h"
#include "clouddb/CloudDatabaseSetting.h"
#include "cloudkit/CloudKitClients.h"
#include "info/InfoDictionary.h"
#include "instance/SingleInstance.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "kit/DesktopLinks.h"
#include "kit/ScreenServices.h"
#include "managed/ManagedVaultAPI.h"
#include "network/QtNetworkMonitor.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"
#include "process/ProcessArguments.h"
#include "process/ProcessProtection.h"
#include "process/Wipe.h"
#include "remote/VaultAPI.h"
#include "runtime/Clock.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "storage/DataFolderLock.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "transport/NetworkTransport.h"
#include "vault/VaultLibrary.h"

using namespace tallykeep;

int main(int argc, char** argv)
{
    // A link given on the command line holds a TOTP secret, and memory holds every open vault.
    protectProcessMemory();
    ProcessArguments arguments(argc, argv);
    QApplication application(arguments.argc(), arguments.argv());
    QApplication::setApplicationName(QStringLiteral("tallykeep"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallykeep"));
    QApplication::setDesktopFileName(QStringLiteral("tallykeep"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tallykeep")));

    const InfoDictionary info = InfoDictionary::bundled();
    // The version the update check compares the feed's with.
    QApplication::setApplicationVersion(
        QString::fromStdString(info.text("CFBundleShortVersionString").value_or("")));
    std::string bundleIdentifier = info.text(InfoKey::bundleIdentifier).value_or("");
    if (bundleIdentifier.empty()) {
        bundleIdentifier = LocalKeychain::defaultBundleIdentifier;
    }
    // The desktop file passes at most one link; it is kept only until it is handed on.
    QString link = [&arguments] {
        const SecureString text = arguments.takeFirst();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }();

    // A link clicked while the application runs goes to the window that is already open.
    SingleInstance instance(
        SingleInstance::defaultFolder(QString::fromStdString(bundleIdentifier)));
    switch (instance.start(link)) {
    case SingleInstance::Role::forwarded:
        wipe(link);
        return 0;
    case SingleInstance::Role::linkTooLong:
        wipe(link);
        return StartupFailure::report(StartupFailure::linkTooLong());
    case SingleInstance::Role::first:
    case SingleInstance::Role::unavailable:
        break;
    }

    std::filesystem::path folder;
    std::optional<DataFolderLock> lock;
    try {
        folder = EncryptedVaultFile::defaultDirectory(bundleIdentifier);
        lock.emplace(folder);
    } catch (const DataFolderInUseError&) {
        wipe(link);
        return StartupFailure::report(StartupFailure::alreadyRunning());
    } catch (const std::exception& error) {
        wipe(link);
        return StartupFailure::report(QString::fromUtf8(error.what()));
    }

    SecretServiceKeychain secretService;
    EmptyKeychain legacyKeychain;
    LocalKeychain keychain(LocalKeychain::service(bundleIdentifier), secretService, legacyKeychain);
    const VaultCatalogStore store = VaultCatalogStore::standard(keychain, folder);
    // Every request leaves through one transport, so that the clients share its trust anchors
    // and the TLS sessions it resumes.
    const auto transport = std::make_shared<NetworkTransport>(TransportSettings::fromInfo(info));
    // The account restores its saved session from the keyring. Without a configured identity
    // platform it never signs in; without "VaultSyncEndpoint" there is no hosted backup.
    CloudAccount account(CloudAccountConfiguration::fromInfo(info), keychain, transport);
    const std::shared_ptr<VaultAPI> snapshotClient = VaultAPI::configured(info, transport);
    // Managed vaults live on the same service, only when it is reached over https.
    const std::shared_ptr<ManagedVaultRemote> managedClient
        = ManagedVaultAPI::configured(info, transport);
    // iCloud, when the build names a container: the cloud database of the user's setting.
    const CloudKitClients cloudKitClients = CloudKitClients::configured(info,
        std::make_shared<CloudDatabase>(
            CloudDatabase::settingFile(CloudDatabaseSetting::defaultPath(bundleIdentifier)),
            folder));
    const Clock& clock = Clock::system();
    QtPasteboard clipboard;
    // Where a secret selected on screen goes, cleared as a copied one is.
    QtPasteboard selection(QtPasteboard::Board::selection);
    SecretPasteboard pasteboard(clipboard, &selection, clock);
    // The desktop's browser and mail program. Google sign-in in the user's browser, answered on
    // a loopback listener; Linux has no Sign in with Apple.
    DesktopLinks desktop;
    GoogleLoopbackSignIn google(
        GoogleOAuthEndpoints::fromInfo(info), transport,
        [&desktop](const QUrl& url) { return desktop.openSignInPage(url); }, &clock);
    CloudSignIn signIn(account, &google, nullptr);
    const ScreenServices screenServices { account, signIn, pasteboard, clock, &desktop };

    AuthenticatorApp app(
        info,
        [&store, &account, snapshotClient, cloudKitClients, managedClient, &clock] {
            return std::make_unique<VaultLibrary>(
                store, snapshotClient, cloudKitClients, managedClient, account,
                [] { return std::make_unique<QtNetworkMonitor>(); }, clock);
        },
        pasteboard, clock, transport,
        [](const QUrl& url) { return QDesktopServices::openUrl(url); });
    app.setScreenServices(&screenServices);
    QObject::connect(&instance, &SingleInstance::linkReceived, &app, &AuthenticatorApp::openURL);
    app.start();
    if (!link.isEmpty()) {
        app.openURL(link);
    }
    wipe(link);
    return application.exec();
}
