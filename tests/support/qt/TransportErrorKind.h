// Which TransportError kind a task threw: the one helper the transport's tests ask this through.
#pragma once

#include <exception>
#include <optional>

#include "transport/TransportError.h"

namespace tallykeep {

// The kind of the TransportError in a failure; absent for no failure and for any other error.
std::optional<TransportError::Kind> transportErrorKind(std::exception_ptr failure);

} // namespace tallykeep
