// Which CloudKitError code a task threw: the one helper the tests of the iCloud client and of the
// cloud database ask this through.
#pragma once

#include <exception>
#include <optional>

#include "cloudkit/CloudKitError.h"

namespace tallykeep {

// The code of the CloudKitError in a failure; absent for no failure and for any other error.
std::optional<CloudKitError::Code> cloudKitCode(std::exception_ptr failure);

} // namespace tallykeep
