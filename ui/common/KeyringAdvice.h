// KeyringAdvice: what to do on Linux when the keyring that holds the vault keys is locked or
// absent. The keychain error's own message names only a status number ("(Keychain -25308)"),
// which tells a Linux user nothing, so the views add one line after it that does.
#pragma once

#include <QString>

namespace tallykeep::KeyringAdvice {

// The message with the advice on a line of its own when it is the message of a locked or an
// absent keyring; any other message as it is.
QString withAdvice(const QString& message);

} // namespace tallykeep::KeyringAdvice
