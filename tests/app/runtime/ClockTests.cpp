// The fake clock the suites move time with: timers fire in the order they fall due, each at its
// own moment, and a timer started by a firing one still fires within the same step.
#include <gtest/gtest.h>
#include <vector>

#include "FakeClock.h"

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
    const auto first = Clock::system().monotonic();
    EXPECT_GE(Clock::system().monotonic(), first);
}

} // namespace
} // namespace tallykeep
