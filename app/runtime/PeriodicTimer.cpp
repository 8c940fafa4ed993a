// PeriodicTimer: one single-shot clock timer, restarted after every tick for the next step of
// the schedule.
#include "runtime/PeriodicTimer.h"

#include <algorithm>

#include "runtime/Clock.h"

namespace tallykeep {

PeriodicTimer::PeriodicTimer(const Clock& clock, std::chrono::nanoseconds interval, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_interval(std::max(interval, std::chrono::nanoseconds(1)))
    , m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, &PeriodicTimer::fire);
}

PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::start()
{
    m_next = m_clock.monotonic() + m_interval;
    m_timer->start(m_interval);
}

void PeriodicTimer::stop()
{
    m_timer->stop();
}

bool PeriodicTimer::isActive() const
{
    return m_timer->isActive();
}

void PeriodicTimer::fire()
{
    const auto now = m_clock.monotonic();
    // The first step still ahead; steps missed while the event loop was busy are skipped.
    const auto late = std::max(now - m_next, std::chrono::nanoseconds(0));
    m_next += (late / m_interval + 1) * m_interval;
    m_timer->start(m_next - now);
    emit tick();
}

} // namespace tallykeep
