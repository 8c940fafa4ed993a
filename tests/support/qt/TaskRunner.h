// TaskRunner: runs a started coroutine to its end on a nested event loop and hands back what it
// threw, where QCoro::waitFor would wait forever on a task that throws.
#pragma once

#include <chrono>
#include <exception>

#include <qcoro/qcorotask.h>

#include "VaultErrorCase.h"

namespace tallykeep::TaskRunner {

// The task's exception, or null when it returned. Fails the test when it has not ended within
// the limit.
std::exception_ptr finish(
    QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10));

bool isCancellation(std::exception_ptr failure);

} // namespace tallykeep::TaskRunner
