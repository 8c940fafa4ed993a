// The async runtime: sleeps that cancellation wakes from the event loop, and task handles that
// never own the frame they started.
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

#include "TaskRunner.h"
#include "runtime/CancellationToken.h"
#include "runtime/OperationCancelled.h"
#include "runtime/Sleep.h"
#include "runtime/TaskHandle.h"

using namespace std::chrono_literals;

namespace tallykeep {
namespace {

TEST(Sleep, EndsNormallyAfterItsDelay)
{
    CancellationSource source;
    EXPECT_EQ(TaskRunner::finish(sleepFor(10ms, source.token())), nullptr);
}

TEST(Sleep, CancellationWakesItFromTheEventLoopWithOperationCancelled)
{
    CancellationSource source;
    bool ended = false;
    auto sleeper = [](CancellationToken token, bool& ended) -> QCoro::Task<void> {
        try {
            co_await sleepFor(60s, token);
        } catch (const OperationCancelled&) {
            ended = true;
        }
    };
    auto task = sleeper(source.token(), ended);
    source.cancel();
    EXPECT_FALSE(ended) << "resumed inside cancel()";
    EXPECT_EQ(TaskRunner::finish(std::move(task), 5s), nullptr);
    EXPECT_TRUE(ended);
}

TEST(Sleep, AlreadyCancelledTokenThrowsWithoutWaiting)
{
    CancellationSource source;
    source.cancel();
    auto task = sleepFor(60s, source.token());
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(TaskRunner::isCancellation(TaskRunner::finish(std::move(task))));
}

QCoro::Task<void> sleepThenCount(CancellationToken token, int* runs)
{
    try {
        co_await sleepFor(20ms, token);
    } catch (const OperationCancelled&) {
        co_return;
    }
    ++*runs;
}

TEST(TaskHandle, CancelledDuringItsSleepTheTaskRunsNothingAndFinishes)
{
    int runs = 0;
    TaskHandle handle = TaskHandle::start(&sleepThenCount, &runs);
    handle.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&handle] { return handle.isFinished(); }, 5000));
    EXPECT_EQ(runs, 0);
}

// A task that, when it wakes, replaces the handle that started it, as a finishing sync does.
QCoro::Task<void> replaceOwnHandle(
    CancellationToken token, std::optional<TaskHandle>* slot, int* runs, int* generations)
{
    co_await sleepFor(10ms, token);
    ++*runs;
    if (*generations > 0) {
        --*generations;
        slot->reset();
        *slot = TaskHandle::start(&replaceOwnHandle, slot, runs, generations);
    }
    ++*runs;
}

TEST(TaskHandle, ATaskMayDropAndReplaceItsOwnHandleWhileRunning)
{
    std::optional<TaskHandle> slot;
    int runs = 0;
    int generations = 2;
    slot = TaskHandle::start(&replaceOwnHandle, &slot, &runs, &generations);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slot->isFinished() && generations == 0; }, 5000));
    EXPECT_EQ(runs, 6);
}

} // namespace
} // namespace tallykeep
