// TaskRunner: runs a started coroutine to its end on a nested event loop and hands back what it
// threw, where QCoro::waitFor would wait forever on a task that throws.
#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "errors/VaultError.h"

namespace tallykeep::TaskRunner {

// The task's exception, or null when it returned. Fails the test when it has not ended within
// the limit.
std::exception_ptr finish(
    QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The VaultError case of a failure; absent for success or another error.
std::optional<VaultError::Case> vaultErrorCase(std::exception_ptr failure);
bool isCancellation(std::exception_ptr failure);

} // namespace tallykeep::TaskRunner
