// WallSecondTimer: a timer on a Clock that ticks as each second of the wall clock begins, so
// that what is drawn from the wall time (a code, the seconds it has left) changes within a few
// milliseconds of the moment it changes, not up to a second later. Each wait is measured afresh
// from the wall time, so a clock the user sets, or one that drifts from the monotonic timers,
// is followed at the next tick.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace tallykeep {

class Clock;
class ClockTimer;

class WallSecondTimer : public QObject {
    Q_OBJECT

public:
    // The clock must outlive the timer.
    explicit WallSecondTimer(const Clock& clock, QObject* parent = nullptr);
    ~WallSecondTimer() override;

    // The first tick comes at the next whole second of the wall clock.
    void start();
    void stop();
    bool isActive() const;

    // How long from the wall time until the next whole second begins: in (0, 1 s].
    static std::chrono::nanoseconds untilNextSecond(std::chrono::system_clock::time_point now);

signals:
    void tick();

private:
    void schedule();
    void fire();

    const Clock& m_clock;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace tallykeep
