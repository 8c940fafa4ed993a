// TaskRunner: a wrapper coroutine that records the end of the task.
#include "TaskRunner.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "runtime/OperationCancelled.h"

namespace tallykeep::TaskRunner {
namespace {

// Runs a task inside a wrapper coroutine that turns its end, by return or by throw, into a shared
// Outcome, while finish turns the event loop until the Outcome is done or the limit passes.
struct Outcome {
    bool done = false;
    std::exception_ptr failure;
};

QCoro::Task<void> observe(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await task;
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

} // namespace

std::exception_ptr finish(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    // Shared with the wrapper, because after a timeout finish returns while the task may still be
    // suspended; a late end then writes to an Outcome that is still alive.
    auto outcome = std::make_shared<Outcome>();
    static_cast<void>(observe(std::move(task), outcome));
    const bool done
        = QTest::qWaitFor([&outcome] { return outcome->done; }, static_cast<int>(limit.count()));
    EXPECT_TRUE(done) << "the task did not end";
    return outcome->failure;
}

bool isCancellation(std::exception_ptr failure)
{
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tallykeep::TaskRunner
