// BootClockTimer: the system clock's timer, single-shot on CLOCK_BOOTTIME, which keeps counting
// while the computer is suspended. QTimer follows CLOCK_MONOTONIC, which stops during suspend, so
// a secret copied before the lid was closed would outlive its lifetime by the whole sleep.
#pragma once

#include <chrono>
#include <memory>

#include "runtime/Clock.h"

class QSocketNotifier;
class QTimer;

namespace tallykeep {

class BootClockTimer final : public ClockTimer {
    Q_OBJECT

public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    void start(std::chrono::nanoseconds delay) override;
    void stop() override;
    bool isActive() const override { return m_active; }

private:
    void expire();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Only when the kernel refused a timer descriptor: then suspend is not counted.
    std::unique_ptr<QTimer> m_fallback;
    bool m_active = false;
};

} // namespace tallykeep
