// Sleep: a QTimer awaiter that a cancellation restarts with no delay, so the coroutine always
// resumes from the event loop and never inside whoever called cancel().
#include "runtime/Sleep.h"

#include <QTimer>
#include <coroutine>
#include <memory>

#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

// The timer of one sleep and its link to the token. Once the sleeper has resumed, a later
// cancellation of the same token must not reach the timer again: it would resume a coroutine
// that is no longer waiting.
class Alarm {
public:
    Alarm()
        : m_timer(new QTimer)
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

    void arm(std::chrono::milliseconds delay, std::coroutine_handle<> sleeper,
        CancellationState* cancellation)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(
            m_timer.get(), &QTimer::timeout, m_timer.get(), [sleeper] { sleeper.resume(); });
        if (cancellation != nullptr) {
            QTimer* timer = m_timer.get();
            m_onCancel = QObject::connect(
                cancellation, &CancellationState::cancelled, timer, [timer] { timer->start(0); });
        }
        m_timer->start(delay);
    }

    void disarm()
    {
        QObject::disconnect(m_onCancel);
        m_timer->stop();
    }

private:
    std::unique_ptr<QTimer> m_timer;
    QMetaObject::Connection m_onCancel;
};

class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds delay, CancellationToken token)
        : m_delay(delay)
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> sleeper)
    {
        m_alarm = std::make_shared<Alarm>();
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
    std::chrono::milliseconds m_delay;
    CancellationToken m_token;
    // Shared because QCoro copies awaiters it is handed; only the suspended one arms it.
    std::shared_ptr<Alarm> m_alarm;
};

} // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay, CancellationToken token)
{
    co_await SleepAwaiter(delay, std::move(token));
}

} // namespace tallykeep
