// retryOnLostRace: the one loop of every operation that reads, changes and writes, and starts
// again from a fresh read when another writer got there first. An attempt lost its race when it
// ends in VaultError.syncConflict: the next one starts at once, until the caller's limit of
// attempts is reached, and then the last attempt's error is thrown on. Any other ending stops the
// loop at once: a result, another failure, a cancellation, or a failure of a step the attempt
// awaited through unretried (a read, whose own conflict is no lost race).
//
// The attempt is a callable that starts one attempt and returns its task; it lives in the loop's
// frame while the attempt runs. Callers name the returned task before awaiting it (g++ 12
// mishandles a lambda argument inside a co_await expression).
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "errors/VaultError.h"

namespace tallykeep {
namespace detail {

// Carries the failure of an unretried step out of its attempt; retryOnLostRace throws it on.
struct UnretriedFailure {
    std::exception_ptr failure;
};

} // namespace detail

template <typename Attempt>
std::invoke_result_t<Attempt&> retryOnLostRace(int attempts, Attempt attempt)
{
    using Result = typename std::invoke_result_t<Attempt&>::value_type;
    for (int made = 1;; ++made) {
        try {
            auto running = attempt();
            if constexpr (std::is_void_v<Result>) {
                co_await std::move(running);
                co_return;
            } else {
                co_return co_await std::move(running);
            }
        } catch (const VaultError& error) {
            if (error.errorCase() != VaultError::Case::syncConflict || made >= attempts) {
                throw;
            }
        } catch (const detail::UnretriedFailure& unretried) {
            std::rethrow_exception(unretried.failure);
        }
    }
}

// Awaits a step of an attempt whose failure, a conflict included, ends retryOnLostRace as it
// stands. Only inside an attempt of retryOnLostRace.
template <typename T> QCoro::Task<T> unretried(QCoro::Task<T> step)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(step);
            co_return;
        } else {
            co_return co_await std::move(step);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    throw detail::UnretriedFailure { std::move(failure) };
}

} // namespace tallykeep
