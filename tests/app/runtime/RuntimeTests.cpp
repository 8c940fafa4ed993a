// The async runtime: sleeps on a clock that cancellation wakes from the event loop, and task
// handles that never own the frame they started.
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

#include "FakeClock.h"
#include "TaskRunner.h"
#include "runtime/CancellationToken.h"
#include "runtime/OperationCancelled.h"
#include "runtime/Sleep.h"
#include "runtime/TaskHandle.h"

using namespace std::chrono_literals;

namespace tallykeep {
namespace {

TEST(Sleep, EndsWhenItsDelayHasPassedOnItsClock)
{
    FakeClock clock;
    CancellationSource source;
    auto task = sleepFor(clock, 250ms, source.token());
    clock.advance(249ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(TaskRunner::finish(std::move(task)), nullptr);
}

TEST(Sleep, CancellationWakesItFromTheEventLoopWithoutMovingTheClock)
{
    FakeClock clock;
    CancellationSource source;
    bool ended = false;
    auto sleeper
        = [](const Clock& clock, CancellationToken token, bool& ended) -> QCoro::Task<void> {
        try {
            co_await sleepFor(clock, 60s, token);
        } catch (const OperationCancelled&) {
            ended = true;
        }
    };
    auto task = sleeper(clock, source.token(), ended);
    source.cancel();
    EXPECT_FALSE(ended) << "resumed inside cancel()";
    QCoreApplication::processEvents();
    EXPECT_TRUE(ended);
    EXPECT_EQ(TaskRunner::finish(std::move(task)), nullptr);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(Sleep, AlreadyCancelledTokenThrowsWithoutWaiting)
{
    FakeClock clock;
    CancellationSource source;
    source.cancel();
    auto task = sleepFor(clock, 60s, source.token());
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(TaskRunner::isCancellation(TaskRunner::finish(std::move(task))));
}

TEST(Sleep, OnTheSystemClockEndsAfterARealDelay)
{
    // Measured on the kernel's monotonic clock, apart from the clock under test: a sleep whose
    // timer fired at once would end too early, not fail.
    CancellationSource source;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(TaskRunner::finish(sleepFor(Clock::system(), 20ms, source.token())), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 20ms);
}

QCoro::Task<void> sleepThenCount(CancellationToken token, const Clock* clock, int* runs)
{
    try {
        co_await sleepFor(*clock, 20ms, token);
    } catch (const OperationCancelled&) {
        co_return;
    }
    ++*runs;
}

TEST(TaskHandle, CancelledDuringItsSleepTheTaskRunsNothingAndFinishes)
{
    FakeClock clock;
    int runs = 0;
    TaskHandle handle = TaskHandle::start(&sleepThenCount, &clock, &runs);
    handle.cancel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(handle.isFinished());
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
}

// A task that, when it wakes, replaces the handle that started it, as a finishing sync does.
QCoro::Task<void> replaceOwnHandle(CancellationToken token, const Clock* clock,
    std::optional<TaskHandle>* slot, int* runs, int* generations)
{
    co_await sleepFor(*clock, 10ms, token);
    ++*runs;
    if (*generations > 0) {
        --*generations;
        slot->reset();
        *slot = TaskHandle::start(&replaceOwnHandle, clock, slot, runs, generations);
    }
    ++*runs;
}

TEST(TaskHandle, ATaskMayDropAndReplaceItsOwnHandleWhileRunning)
{
    FakeClock clock;
    std::optional<TaskHandle> slot;
    int runs = 0;
    int generations = 2;
    slot = TaskHandle::start(&replaceOwnHandle, &clock, &slot, &runs, &generations);
    clock.advance(30ms);
    EXPECT_TRUE(slot->isFinished());
    EXPECT_EQ(generations, 0);
    EXPECT_EQ(runs, 6);
}

} // namespace
} // namespace tallykeep
