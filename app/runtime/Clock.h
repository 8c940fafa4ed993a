// Clock: the app's one source of time. Wall time dates things (a code's time step, the last sync,
// a request's age); monotonic time and timers measure delays and lifetimes. Everything that reads
// the time or waits takes a Clock, so tests move time forward instead of sleeping.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace tallykeep {

// A single-shot timer on its clock's monotonic time.
class ClockTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Fires timeout once after the delay; a delay of zero or less fires from the next pass of
    // the event loop. Restarting replaces the previous delay.
    virtual void start(std::chrono::nanoseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time; the user may set it back or forward.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Time since an arbitrary start that never goes back and keeps counting while the computer
    // is suspended.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // A timer counted on monotonic().
    virtual std::unique_ptr<ClockTimer> makeTimer() const = 0;

    // The computer's clocks: the system wall clock, CLOCK_BOOTTIME and timers on it. Stateless,
    // so one shared instance serves every caller.
    static const Clock& system();
};

} // namespace tallykeep
