// The text a screen or a sync error shows for a VaultError case: the one helper the tests of the
// engine and the screens compare what they show with.
#pragma once

#include <QString>

#include "errors/VaultError.h"

namespace tallykeep {

// The case's fixed message, as the app shows it.
QString messageOf(VaultError::Case errorCase);

} // namespace tallykeep
