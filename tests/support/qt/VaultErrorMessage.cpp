// VaultErrorMessage: the core's message as a Qt string.
#include "VaultErrorMessage.h"

namespace tallykeep {

QString messageOf(VaultError::Case errorCase)
{
    return QString::fromStdString(VaultError::message(errorCase));
}

} // namespace tallykeep
