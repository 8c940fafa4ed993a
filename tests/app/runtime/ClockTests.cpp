// The clocks: the fake one the suites move time with (timers fire in the order they fall due,
// each at its own moment, and a timer started by a firing one still fires within the same step),
// the system clock's boot-clock timers, the periodic timer on either, and the timer that ticks on
// the wall clock's seconds.
#include <QTest>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <vector>

#include "FakeClock.h"
#include "runtime/PeriodicTimer.h"
#include "runtime/WallSecondTimer.h"

using namespace std::chrono_literals;

namespace tallykeep {
namespace {

TEST(FakeClock, FiresDueTimersInOrderAtTheirOwnMoment)
{
    FakeClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, std::chrono::nanoseconds>> fired;
    auto late = clock.makeTimer();
    auto early = clock.makeTimer();
    auto chained = clock.makeTimer();
    QObject::connect(
        late.get(), &ClockTimer::timeout, [&] { fired.emplace_back(2, clock.monotonic()); });
    QObject::connect(early.get(), &ClockTimer::timeout, [&] {
        fired.emplace_back(1, clock.monotonic());
        chained->start(500ms);
    });
    QObject::connect(
        chained.get(), &ClockTimer::timeout, [&] { fired.emplace_back(3, clock.monotonic()); });
    late->start(2s);
    early->start(1s);

    clock.advance(1600ms);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, std::chrono::nanoseconds(1s)));
    EXPECT_EQ(fired[1], std::make_pair(3, std::chrono::nanoseconds(1500ms)));
    EXPECT_EQ(clock.now() - start, 1600ms);
    EXPECT_EQ(clock.activeTimers(), 1);

    late->stop();
    clock.advance(1h);
    EXPECT_EQ(fired.size(), 2u);
}

TEST(SystemClock, MonotonicTimeNeverGoesBack)
{
    // Two readings in a row cannot catch a clock that goes back only when the user sets the time
    // or the computer sleeps. What can: every reading lies between two readings, taken around it,
    // of CLOCK_BOOTTIME, the kernel's clock that never goes back and counts a suspend. A clock on
    // wall time, or one that put its seconds and nanoseconds together wrongly, falls outside.
    const auto boottime = [] {
        timespec value {};
        ::clock_gettime(CLOCK_BOOTTIME, &value);
        return std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
    };
    auto previous = Clock::system().monotonic();
    for (int reading = 0; reading < 1000; ++reading) {
        const auto before = boottime();
        const auto now = Clock::system().monotonic();
        const auto after = boottime();
        ASSERT_LE(before, now) << "reading " << reading;
        ASSERT_LE(now, after) << "reading " << reading;
        ASSERT_GE(now, previous) << "reading " << reading;
        previous = now;
    }
}

TEST(SystemClock, TimersFireOnceFromTheEventLoopAndNotAfterAStop)
{
    auto timer = Clock::system().makeTimer();
    int fired = 0;
    QObject::connect(timer.get(), &ClockTimer::timeout, [&] { ++fired; });

    timer->start(0ms);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(fired, 0) << "fired inside start()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    EXPECT_FALSE(timer->isActive());

    const auto before = Clock::system().monotonic();
    timer->start(20ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 5000));
    EXPECT_GE(Clock::system().monotonic() - before, 20ms);

    timer->start(10ms);
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    auto witness = Clock::system().makeTimer();
    bool witnessed = false;
    QObject::connect(witness.get(), &ClockTimer::timeout, [&] { witnessed = true; });
    witness->start(40ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed; }, 5000));
    EXPECT_EQ(fired, 2);
}

TEST(PeriodicTimer, TicksAtEveryWholeIntervalFromItsStartUntilStopped)
{
    FakeClock clock;
    PeriodicTimer timer(clock, 1s);
    std::vector<std::chrono::nanoseconds> ticks;
    QObject::connect(&timer, &PeriodicTimer::tick, [&] { ticks.push_back(clock.monotonic()); });

    clock.advance(500ms);
    timer.start();
    clock.advance(3200ms);
    EXPECT_EQ(ticks, (std::vector<std::chrono::nanoseconds> { 1500ms, 2500ms, 3500ms }));
    EXPECT_TRUE(timer.isActive());

    timer.stop();
    clock.advance(5s);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(timer.isActive());

    // Starting again starts a new schedule from that moment.
    timer.start();
    clock.advance(1s);
    EXPECT_EQ(ticks.back(), 9700ms);
}

TEST(WallSecondTimer, TicksAsEachWallSecondBeginsAndFollowsAClockThatWasSet)
{
    using std::chrono::system_clock;
    // Half a second into a second of the wall clock, with the monotonic clock at zero.
    FakeClock clock(system_clock::time_point(1767225600s + 500ms));
    WallSecondTimer timer(clock);
    std::vector<system_clock::time_point> ticks;
    QObject::connect(&timer, &WallSecondTimer::tick, [&] { ticks.push_back(clock.now()); });

    timer.start();
    clock.advance(2600ms);
    const auto second = [](std::chrono::milliseconds offset) {
        return system_clock::time_point(1767225600s + offset);
    };
    EXPECT_EQ(ticks, (std::vector { second(1s), second(2s), second(3s) }));

    // The user sets the clock 300 ms ahead: the tick already due comes as planned, and the ones
    // after it fall on the new whole seconds.
    clock.setWallTime(clock.now() + 300ms);
    ticks.clear();
    clock.advance(2s);
    EXPECT_EQ(ticks, (std::vector { second(4300ms), second(5s) }));

    timer.stop();
    clock.advance(5s);
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_FALSE(timer.isActive());
}

TEST(WallSecondTimer, WaitsUntilTheNextWholeSecondBeforeAndAfter1970)
{
    using std::chrono::system_clock;
    struct Case {
        std::chrono::nanoseconds sinceEpoch;
        std::chrono::nanoseconds wait;
    };
    const Case cases[] = {
        { 1767225600s, 1s },
        { 1767225600s + 1ns, 1s - 1ns },
        { 1767225600s + 999ms, 1ms },
        { 0s, 1s },
        { -10500ms, 500ms },
        { -1ns, 1ns },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.sinceEpoch.count());
        EXPECT_EQ(WallSecondTimer::untilNextSecond(system_clock::time_point(
                      std::chrono::duration_cast<system_clock::duration>(testCase.sinceEpoch))),
            testCase.wait);
    }
}

} // namespace
} // namespace tallykeep
