// The computer's clock: wall time from the system clock, monotonic time and timers on
// CLOCK_BOOTTIME so that a lifetime keeps running while the lid is closed.
#include "runtime/Clock.h"

#include <ctime>

#include "runtime/BootClockTimer.h"

namespace tallykeep {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override
    {
        return std::chrono::system_clock::now();
    }

    std::chrono::nanoseconds monotonic() const override
    {
        timespec value {};
        ::clock_gettime(CLOCK_BOOTTIME, &value);
        return std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
    }

    std::unique_ptr<ClockTimer> makeTimer() const override
    {
        return std::make_unique<BootClockTimer>();
    }
};

} // namespace

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace tallykeep
