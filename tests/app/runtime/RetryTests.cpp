// The one lost-race retry: which endings of an attempt start another one, how many are made, and
// which error is left when they run out. Every attempt suspends once, as the real ones do.
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <vector>

#include "CallGate.h"
#include "TaskRunner.h"
#include "runtime/OperationCancelled.h"
#include "runtime/RetryOnLostRace.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

std::exception_ptr conflict()
{
    return std::make_exception_ptr(VaultError(Case::syncConflict));
}

// One attempt's ending: a value, or a failure thrown by the attempt itself or by a step it
// awaited through unretried.
struct Ending {
    std::exception_ptr failure;
    bool throughUnretried = false;
};

QCoro::Task<int> step(std::exception_ptr failure)
{
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return 7;
}

QCoro::Task<int> attemptEnding(CallGate* gate, Ending ending)
{
    co_await gate->pass();
    if (ending.throughUnretried) {
        auto reading = unretried(step(ending.failure));
        co_return co_await std::move(reading);
    }
    auto stepping = step(ending.failure);
    co_return co_await std::move(stepping);
}

struct RetryCase {
    const char* name;
    int limit;
    std::vector<Ending> endings;
    int attemptsMade;
    // The ending whose failure the retry reports, or none for a value.
    std::optional<std::size_t> reported;
};

TEST(RetryOnLostRace, RetriesOnlyALostRaceAndReportsTheLastAttemptsError)
{
    const std::exception_ptr other = std::make_exception_ptr(VaultError(Case::backupNotFound));
    const std::exception_ptr foreign = std::make_exception_ptr(std::runtime_error("database"));
    const std::exception_ptr cancelled = std::make_exception_ptr(OperationCancelled());
    const RetryCase cases[] = {
        { "succeeds the first time", 3, { {} }, 1, std::nullopt },
        { "loses, then wins", 3, { { conflict() }, {} }, 2, std::nullopt },
        { "loses every time", 3, { { conflict() }, { conflict() }, { conflict() } }, 3, 2 },
        { "a limit of one never retries", 1, { { conflict() } }, 1, 0 },
        { "another vault error stops at once", 4, { { conflict() }, { other } }, 2, 1 },
        { "an error of another kind stops at once", 4, { { foreign } }, 1, 0 },
        { "cancellation stops at once", 4, { { conflict() }, { cancelled } }, 2, 1 },
        { "a conflict of an unretried read stops at once", 4, { { conflict(), true } }, 1, 0 },
        { "an unretried read that succeeds changes nothing", 4, { { conflict() }, { {}, true } }, 2,
            std::nullopt },
    };
    for (const RetryCase& row : cases) {
        SCOPED_TRACE(row.name);
        CallGate gate;
        gate.close();
        QTimer::singleShot(0, &gate, &CallGate::open);
        int made = 0;
        std::optional<int> result;
        auto retrying = retryOnLostRace(row.limit, [&gate, &made, &row] {
            const Ending ending = row.endings.at(static_cast<std::size_t>(made));
            ++made;
            return attemptEnding(&gate, ending);
        });
        const std::exception_ptr failure = TaskRunner::finish(
            [](QCoro::Task<int> retrying, std::optional<int>* result) -> QCoro::Task<void> {
                result->emplace(co_await std::move(retrying));
            }(std::move(retrying), &result));
        EXPECT_EQ(made, row.attemptsMade);
        if (row.reported) {
            // The very error the reported attempt ended with, not a new one of the same case.
            EXPECT_EQ(failure, row.endings[*row.reported].failure);
            EXPECT_FALSE(result);
        } else {
            EXPECT_EQ(failure, nullptr);
            EXPECT_EQ(result, 7);
        }
    }
}

TEST(RetryOnLostRace, AnAttemptWithoutAResultIsRetriedTheSameWay)
{
    int made = 0;
    auto retrying = retryOnLostRace(4, [&made]() -> QCoro::Task<void> {
        ++made;
        return [](int made) -> QCoro::Task<void> {
            if (made < 3) {
                throw VaultError(Case::syncConflict);
            }
            co_return;
        }(made);
    });
    EXPECT_EQ(TaskRunner::finish(std::move(retrying)), nullptr);
    EXPECT_EQ(made, 3);
}

} // namespace
} // namespace tallykeep
