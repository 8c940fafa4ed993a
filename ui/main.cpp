// The program entry, and the one place that chooses the implementations of the platform
// services: the Secret Service for keychain items, the XDG data folder for vault files,
// QNetworkInformation for the network watch, QClipboard for copied secrets and a local socket
// for links opened while the application already runs.
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/UnconfiguredAccount.h"
#include "app/AuthenticatorApp.h"
#include "info/InfoDictionary.h"
#include "instance/SingleInstance.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "network/QtNetworkMonitor.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/Clock.h"
#include "storage/DataFolderLock.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

using namespace tallykeep;

namespace {

int fail(const char* message)
{
    std::fprintf(stderr, "tallykeep: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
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
    // The desktop file passes at most one link.
    const QStringList arguments = QApplication::arguments();
    const QString link = arguments.size() > 1 ? arguments.at(1) : QString();

    // A link clicked while the application runs goes to the window that is already open.
    SingleInstance instance(
        SingleInstance::defaultFolder(QString::fromStdString(bundleIdentifier)));
    if (instance.start(link) == SingleInstance::Role::forwarded) {
        return 0;
    }

    std::filesystem::path folder;
    std::optional<DataFolderLock> lock;
    try {
        folder = EncryptedVaultFile::defaultDirectory(bundleIdentifier);
        lock.emplace(folder);
    } catch (const std::exception& error) {
        return fail(error.what());
    }

    SecretServiceKeychain secretService;
    EmptyKeychain legacyKeychain;
    LocalKeychain keychain(
        LocalKeychain::service(bundleIdentifier), secretService, legacyKeychain);
    const VaultCatalogStore store = VaultCatalogStore::standard(keychain, folder);
    // No identity platform, hosted service or CloudKit client is built yet: vaults stay on this
    // computer.
    UnconfiguredAccount account;
    const Clock& clock = Clock::system();
    QtPasteboard clipboard;
    SecretPasteboard pasteboard(clipboard, clock);

    AuthenticatorApp app(
        info,
        [&store, &account, &clock] {
            return std::make_unique<VaultLibrary>(store, nullptr, nullptr, nullptr, account,
                [] { return std::make_unique<QtNetworkMonitor>(); }, clock);
        },
        pasteboard, clock, [](const QUrl& url) { return QDesktopServices::openUrl(url); });
    QObject::connect(&instance, &SingleInstance::linkReceived, &app, &AuthenticatorApp::openURL);
    app.start();
    if (!link.isEmpty()) {
        app.openURL(link);
    }
    return application.exec();
}
