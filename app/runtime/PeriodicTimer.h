// PeriodicTimer: a repeating timer on a Clock: ticks at the start plus every whole multiple of
// its interval on the clock's monotonic time, so a late tick does not push the ones after it.
// A tick that comes so late that the next one is due as well is one tick, not a burst.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace tallykeep {

class Clock;
class ClockTimer;

class PeriodicTimer : public QObject {
    Q_OBJECT

public:
    // The clock must outlive the timer.
    PeriodicTimer(const Clock& clock, std::chrono::nanoseconds interval, QObject* parent = nullptr);
    ~PeriodicTimer() override;

    // The first tick comes one interval after the call; starting again restarts the schedule.
    void start();
    void stop();
    bool isActive() const;
    std::chrono::nanoseconds interval() const noexcept { return m_interval; }

signals:
    void tick();

private:
    void fire();

    const Clock& m_clock;
    std::chrono::nanoseconds m_interval;
    std::unique_ptr<ClockTimer> m_timer;
    std::chrono::nanoseconds m_next { 0 };
};

} // namespace tallykeep
