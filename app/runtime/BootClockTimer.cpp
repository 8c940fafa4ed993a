// The boot-clock timer over a Linux timerfd watched by the event loop.
#include "runtime/BootClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tallykeep {

BootClockTimer::BootClockTimer(QObject* parent)
    : ClockTimer(parent)
{
    m_descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            // Drains the descriptor so the notifier does not fire again at once.
            while (::read(m_descriptor, &expirations, sizeof expirations) > 0) { }
            expire();
        });
    } else {
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback.get(), &QTimer::timeout, this, &BootClockTimer::expire);
    }
}

BootClockTimer::~BootClockTimer()
{
    m_notifier.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

void BootClockTimer::start(std::chrono::nanoseconds delay)
{
    using namespace std::chrono;
    // A zero it_value would disarm the timer instead of firing it.
    delay = std::max(delay, nanoseconds(1));
    m_active = true;
    if (m_fallback) {
        m_fallback->start(ceil<milliseconds>(delay));
        return;
    }
    const auto wholeSeconds = duration_cast<seconds>(delay);
    itimerspec value {};
    value.it_value.tv_sec = static_cast<std::time_t>(wholeSeconds.count());
    value.it_value.tv_nsec = static_cast<long>((delay - wholeSeconds).count());
    if (::timerfd_settime(m_descriptor, 0, &value, nullptr) != 0) {
        // Cannot happen for a valid descriptor and value; firing late beats never clearing.
        QTimer::singleShot(ceil<milliseconds>(delay), this, &BootClockTimer::expire);
    }
}

void BootClockTimer::stop()
{
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
    } else {
        const itimerspec disarmed {};
        ::timerfd_settime(m_descriptor, 0, &disarmed, nullptr);
    }
}

void BootClockTimer::expire()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    emit timeout();
}

} // namespace tallykeep
