// Sleep: an awaiter over one of the clock's timers. A cancellation stops the timer and resumes
// the sleeper from a queued call, so the coroutine never runs on inside whoever called cancel()
// and a fake clock need not be moved to wake a cancelled sleeper.
#include "runtime/Sleep.h"

#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <utility>

#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

// The timer of one sleep and its link to the token. The sleeper is resumed at most once: a
// timeout, a cancellation or a queued wake-up that arrives after it resumed finds nothing to do.
class Alarm : public std::enable_shared_from_this<Alarm> {
public:
    explicit Alarm(const Clock& clock)
        : m_timer(clock.makeTimer())
    {
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    ~Alarm()
    {
        disarm();
        // The timer may be the sender of the signal that resumed the sleeper.
        m_timer.release()->deleteLater();
    }

    void arm(std::chrono::nanoseconds delay, std::coroutine_handle<> sleeper,
        CancellationState* cancellation)
    {
        m_sleeper = sleeper;
        ClockTimer* timer = m_timer.get();
        const std::weak_ptr<Alarm> self = weak_from_this();
        QObject::connect(timer, &ClockTimer::timeout, timer, [self] { wake(self); });
        if (cancellation != nullptr) {
            m_onCancel = QObject::connect(
                cancellation, &CancellationState::cancelled, timer, [self, timer] {
                    timer->stop();
                    QMetaObject::invokeMethod(
                        timer, [self] { wake(self); }, Qt::QueuedConnection);
                });
        }
        timer->start(delay);
    }

    void disarm()
    {
        QObject::disconnect(m_onCancel);
        m_timer->stop();
        m_sleeper = {};
    }

private:
    static void wake(const std::weak_ptr<Alarm>& self)
    {
        if (const auto alarm = self.lock()) {
            if (const auto sleeper = std::exchange(alarm->m_sleeper, {})) {
                sleeper.resume();
            }
        }
    }

    std::unique_ptr<ClockTimer> m_timer;
    std::coroutine_handle<> m_sleeper;
    QMetaObject::Connection m_onCancel;
};

class SleepAwaiter {
public:
    SleepAwaiter(const Clock& clock, std::chrono::nanoseconds delay, CancellationToken token)
        : m_clock(&clock)
        , m_delay(delay)
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> sleeper)
    {
        m_alarm = std::make_shared<Alarm>(*m_clock);
        m_alarm->arm(m_delay, sleeper, m_token.state());
    }

    void await_resume() const
    {
        if (m_alarm) {
            m_alarm->disarm();
        }
        m_token.throwIfCancelled();
    }

private:
    const Clock* m_clock;
    std::chrono::nanoseconds m_delay;
    CancellationToken m_token;
    // Shared because QCoro copies awaiters it is handed; only the suspended one arms it.
    std::shared_ptr<Alarm> m_alarm;
};

} // namespace

QCoro::Task<void> sleepFor(
    const Clock& clock, std::chrono::nanoseconds delay, CancellationToken token)
{
    co_await SleepAwaiter(clock, delay, std::move(token));
}

} // namespace tallykeep
