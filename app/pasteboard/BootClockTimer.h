// BootClockTimer: a single-shot timer on CLOCK_BOOTTIME, which keeps counting while the computer
// is suspended. QTimer follows CLOCK_MONOTONIC, which stops during suspend, so a secret copied
// before the lid was closed would outlive its lifetime by the whole sleep.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tallykeep {

class BootClockTimer : public QObject {
    Q_OBJECT

public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    // Fires timeout once after the delay, counted on the boot clock; a delay of zero or less
    // fires from the next pass of the event loop. Restarting replaces the previous delay.
    void start(std::chrono::nanoseconds delay);
    void stop();
    bool isActive() const noexcept { return m_active; }

signals:
    void timeout();

private:
    void expire();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Only when the kernel refused a timer descriptor: then suspend is not counted.
    std::unique_ptr<QTimer> m_fallback;
    bool m_active = false;
};

} // namespace tallykeep
