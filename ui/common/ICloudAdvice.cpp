// ICloudAdvice: the two messages recognised by their exact texts; the setting's path as the app
// finds it (the bundle identifier of the Info dictionary beside the program, the XDG folders).
#include "common/ICloudAdvice.h"

#include <filesystem>
#include <string>

#include "clouddb/CloudDatabaseSetting.h"
#include "errors/VaultError.h"
#include "info/InfoDictionary.h"
#include "storage/LocalKeychain.h"

namespace tallykeep::ICloudAdvice {
namespace {

// Looked up only when the advice is shown (a rare message): the views hold no bundle identifier.
QString settingFile()
{
    std::string bundleIdentifier
        = InfoDictionary::bundled().text(InfoKey::bundleIdentifier).value_or("");
    if (bundleIdentifier.empty()) {
        bundleIdentifier = LocalKeychain::defaultBundleIdentifier;
    }
    const std::filesystem::path path = CloudDatabaseSetting::defaultPath(bundleIdentifier);
    if (path.empty()) {
        return QStringLiteral("%1 in your configuration folder")
            .arg(QString::fromUtf8(CloudDatabaseSetting::fileName.data(),
                static_cast<qsizetype>(CloudDatabaseSetting::fileName.size())));
    }
    return QString::fromStdString(path.string());
}

} // namespace

QString withAdvice(const QString& message)
{
    const QString unavailable
        = QString::fromStdString(VaultError::message(VaultError::Case::iCloudUnavailable));
    const QString unreadable = QString::fromUtf8(CloudDatabaseSettingError().what());
    if (message != unavailable && message != unreadable) {
        return message;
    }
    return message + QLatin1Char('\n')
        + QStringLiteral("On Linux, iCloud is the cloud database named in %1 (see \u201CiCloud on "
                         "Linux\u201D in the README).")
              .arg(settingFile());
}

} // namespace tallykeep::ICloudAdvice
