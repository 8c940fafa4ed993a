// OperationCancelled: the one error an operation ends with when its task was cancelled, the
// account changed or its model went away while it was suspended. No screen and no syncError ever
// shows it; every operation that reports errors lets it pass silently.
#pragma once

#include <exception>

namespace tallykeep {

class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace tallykeep
