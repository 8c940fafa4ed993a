// TaskRunner: runs a started coroutine to its end on a nested event loop and hands back what it
// threw, where QCoro::waitFor would wait forever on a task that throws.
#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "VaultErrorCase.h"

namespace tallykeep::TaskRunner {

// The task's exception, or null when it returned. Fails the test when it has not ended within
// the limit.
std::exception_ptr finish(
    QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10));

namespace detail {
template <class T> QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* result)
{
    result->emplace(co_await task);
}
} // namespace detail

// Runs the task to its end and returns its value; rethrows what it threw.
template <class T> T valueOf(QCoro::Task<T> task)
{
    std::optional<T> result;
    if (const std::exception_ptr failure = finish(detail::storeInto(std::move(task), &result))) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

// What a task with a value threw, or null.
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    std::optional<T> ignored;
    return finish(detail::storeInto(std::move(task), &ignored));
}
bool isCancellation(std::exception_ptr failure);

} // namespace tallykeep::TaskRunner
