// Sleep: a QTimer awaiter that a cancellation restarts with no delay, so the coroutine always
// resumes from the event loop and never inside whoever called cancel().
#include "runtime/Sleep.h"

#include <QTimer>
#include <coroutine>
#include <memory>

#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds delay, CancellationToken token)
        : m_delay(delay)
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The timer may be the sender of the signal that resumes us: the event loop deletes it.
        m_timer = std::shared_ptr<QTimer>(new QTimer, [](QTimer* timer) {
            timer->stop();
            timer->deleteLater();
        });
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(
            m_timer.get(), &QTimer::timeout, m_timer.get(), [waiting] { waiting.resume(); });
        if (CancellationState* state = m_token.state()) {
            QTimer* timer = m_timer.get();
            QObject::connect(
                state, &CancellationState::cancelled, timer, [timer] { timer->start(0); });
        }
        m_timer->start(m_delay);
    }

    void await_resume() const { m_token.throwIfCancelled(); }

private:
    std::chrono::milliseconds m_delay;
    CancellationToken m_token;
    std::shared_ptr<QTimer> m_timer;
};

} // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay, CancellationToken token)
{
    co_await SleepAwaiter(delay, std::move(token));
}

} // namespace tallykeep
