// FakeClock: a clock the test moves by hand. advance() fires every timer that falls due on the
// way, in the order they fall due and each at its own moment, so an operation that waits on the
// clock runs exactly as it would when that much time passed, without sleeping.
#pragma once

#include <QPointer>
#include <chrono>
#include <memory>
#include <vector>

#include "runtime/Clock.h"

namespace tallykeep {

class FakeClock final : public Clock {
public:
    // Starts at the given wall time (2026-01-01T00:00:00Z by default) and monotonic time zero.
    explicit FakeClock(std::chrono::system_clock::time_point start
        = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)));
    // Fires every timer still pending once, so that no sleeping task outlives the clock.
    ~FakeClock() override;

    std::chrono::system_clock::time_point now() const override { return m_wall; }
    std::chrono::nanoseconds monotonic() const override { return m_monotonic; }
    std::unique_ptr<ClockTimer> makeTimer() const override;

    // Moves both clocks forward, firing due timers one by one; events posted by a firing timer
    // are processed before the next one fires.
    void advance(std::chrono::nanoseconds step);
    // Sets the wall clock alone, as a user changing the time would; no timer fires.
    void setWallTime(std::chrono::system_clock::time_point value) { m_wall = value; }
    // Timers started and not yet fired or stopped.
    int activeTimers() const;

private:
    class Timer;
    friend class Timer;

    std::chrono::system_clock::time_point m_wall;
    std::chrono::nanoseconds m_monotonic { 0 };
    // Shared with the timers so that a timer outliving the clock never touches it.
    std::shared_ptr<std::vector<QPointer<Timer>>> m_timers;
};

} // namespace tallykeep
