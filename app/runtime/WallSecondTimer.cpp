// WallSecondTimer: one single-shot clock timer, set after every tick for the next second's start.
#include "runtime/WallSecondTimer.h"

#include "runtime/Clock.h"

namespace tallykeep {

WallSecondTimer::WallSecondTimer(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, &WallSecondTimer::fire);
}

WallSecondTimer::~WallSecondTimer() = default;

std::chrono::nanoseconds WallSecondTimer::untilNextSecond(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // Before 1970 the remainder is negative; the second still begins at a whole value.
    auto intoSecond = duration_cast<nanoseconds>(now.time_since_epoch()) % seconds(1);
    if (intoSecond < nanoseconds(0)) {
        intoSecond += seconds(1);
    }
    return seconds(1) - intoSecond;
}

void WallSecondTimer::start()
{
    schedule();
}

void WallSecondTimer::stop()
{
    m_timer->stop();
}

bool WallSecondTimer::isActive() const
{
    return m_timer->isActive();
}

void WallSecondTimer::schedule()
{
    m_timer->start(untilNextSecond(m_clock.now()));
}

void WallSecondTimer::fire()
{
    // A timer that fires a moment early ticks again at the boundary it fell short of.
    schedule();
    emit tick();
}

} // namespace tallykeep
