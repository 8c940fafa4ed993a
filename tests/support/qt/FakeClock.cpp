// FakeClock: the timers the test clock hands out and the step that fires them in order.
#include "FakeClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

namespace tallykeep {

// Simulates time with timers that record a due moment and fire only when the clock tells them to.
// Each timer enters itself in a registry shared with the clock, and advance() repeatedly picks the
// earliest due one, moves time to it and fires it. The destructor drains whatever is left.
class FakeClock::Timer final : public ClockTimer {
public:
    Timer(const FakeClock& clock, std::shared_ptr<std::vector<QPointer<Timer>>> registry)
        : m_clock(&clock)
        , m_registry(std::move(registry))
    {
        // The QPointer turns null when the timer is destroyed, so timers need not unregister;
        // advance() sweeps the null entries out.
        m_registry->push_back(this);
    }

    void start(std::chrono::nanoseconds delay) override
    {
        // A negative delay counts as zero: the timer is due now but waits for the next advance(),
        // even one of zero length.
        m_due = m_clock->monotonic() + std::max(delay, std::chrono::nanoseconds(0));
    }
    void stop() override { m_due.reset(); }
    bool isActive() const override { return m_due.has_value(); }

    std::optional<std::chrono::nanoseconds> due() const { return m_due; }
    void fire()
    {
        // Cleared before the signal, so a handler that calls start() again keeps its new due time.
        m_due.reset();
        emit timeout();
    }

private:
    const FakeClock* m_clock;
    std::shared_ptr<std::vector<QPointer<Timer>>> m_registry;
    std::optional<std::chrono::nanoseconds> m_due;
};

FakeClock::FakeClock(std::chrono::system_clock::time_point start)
    : m_wall(start)
    , m_timers(std::make_shared<std::vector<QPointer<Timer>>>())
{
}

FakeClock::~FakeClock()
{
    // Nothing may stay suspended on a clock that is gone: each timer still pending fires once, in
    // the order they fall due, and what that leaves to the event loop runs now.
    std::vector<QPointer<Timer>> pending;
    // Collected into a separate list because handlers may create timers, which would grow the
    // registry during the loop.
    for (const auto& timer : *m_timers) {
        if (timer && timer->isActive()) {
            pending.push_back(timer);
        }
    }
    std::stable_sort(pending.begin(), pending.end(),
        [](const QPointer<Timer>& a, const QPointer<Timer>& b) { return *a->due() < *b->due(); });
    for (const auto& timer : pending) {
        // Checked again, as an earlier handler may have stopped or destroyed this timer.
        if (timer && timer->isActive()) {
            timer->fire();
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<ClockTimer> FakeClock::makeTimer() const
{
    return std::make_unique<Timer>(*this, m_timers);
}

int FakeClock::activeTimers() const
{
    return static_cast<int>(std::count_if(m_timers->begin(), m_timers->end(),
        [](const QPointer<Timer>& timer) { return timer && timer->isActive(); }));
}

void FakeClock::advance(std::chrono::nanoseconds step)
{
    const auto target = m_monotonic + step;
    for (;;) {
        // Tasks resumed by the last timer may start new ones here, and those due by the target
        // still fire in this call. Example: advancing 10 s with a timer that restarts itself every
        // 4 s fires it at 4 s and 8 s.
        QCoreApplication::processEvents();
        // With null entries gone, the scan below can dereference each timer unchecked.
        std::erase_if(*m_timers, [](const QPointer<Timer>& timer) { return timer.isNull(); });
        Timer* next = nullptr;
        for (const auto& timer : *m_timers) {
            // The strict comparison leaves ties to the timer registered first.
            if (timer->due() && *timer->due() <= target
                && (next == nullptr || *timer->due() < *next->due())) {
                next = timer.data();
            }
        }
        if (next == nullptr) {
            break;
        }
        const auto moved = std::max(*next->due(), m_monotonic) - m_monotonic;
        m_monotonic += moved;
        // The wall clock moves by the same difference instead of being set, so a jump made with
        // setWallTime is preserved.
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(moved);
        next->fire();
    }
    m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(target - m_monotonic);
    m_monotonic = target;
    QCoreApplication::processEvents();
}

} // namespace tallykeep
