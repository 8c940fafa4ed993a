// TaskHandle: the handle of a detached main-thread coroutine. The handle never owns the running
// frame, only the shared cancellation state and a finished mark, so a task may cancel or replace
// its own handle (a finishing sync scheduling the next one) without destroying itself.
#pragma once

#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class TaskHandle {
public:
    // Calls body(token, args...) at once and lets the coroutine run on by itself; body must not
    // throw (whatever it throws is dropped). The coroutine runs until its first suspension
    // before start returns.
    template <class Body, class... Args> static TaskHandle start(Body body, Args&&... args)
    {
        TaskHandle handle;
        run(handle.m_finished, body(handle.m_source.token(), std::forward<Args>(args)...));
        return handle;
    }

    void cancel() { m_source.cancel(); }
    bool isCancelled() const noexcept { return m_source.isCancelled(); }
    bool isFinished() const noexcept { return *m_finished; }

private:
    TaskHandle()
        : m_finished(std::make_shared<bool>(false))
    {
    }

    // The frame of this coroutine owns itself: its Task is dropped at once.
    static QCoro::Task<void> detach(std::shared_ptr<bool> finished, QCoro::Task<void> body);
    static void run(std::shared_ptr<bool> finished, QCoro::Task<void> body);

    CancellationSource m_source;
    std::shared_ptr<bool> m_finished;
};

} // namespace tallykeep
