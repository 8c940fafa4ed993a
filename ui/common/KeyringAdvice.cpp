// KeyringAdvice: the two keychain statuses the Secret Service layer reports for a keyring the
// user can fix, recognised by their exact messages.
#include "common/KeyringAdvice.h"

#include "errors/VaultError.h"
#include "storage/KeychainBackend.h"

namespace tallykeep::KeyringAdvice {
namespace {

QString keychainMessage(std::int32_t status)
{
    return QString::fromStdString(VaultError::message(VaultError::Case::keychain, status));
}

} // namespace

QString withAdvice(const QString& message)
{
    if (message == keychainMessage(KeychainStatus::interactionNotAllowed)) {
        return message + QLatin1Char('\n')
            + QStringLiteral("Your keyring is locked. Unlock it (for example in Passwords and "
                             "Keys, or by logging out and in again), then try again.");
    }
    if (message == keychainMessage(KeychainStatus::notAvailable)) {
        return message + QLatin1Char('\n')
            + QStringLiteral("No keyring is running. Start your desktop\u2019s keyring (such as "
                             "GNOME Keyring, or KWallet with its Secret Service), then try again.");
    }
    return message;
}

} // namespace tallykeep::KeyringAdvice
