// TaskHandle: the detached frame that runs a task's body and marks it finished.
#include "runtime/TaskHandle.h"

namespace tallykeep {

QCoro::Task<void> TaskHandle::detach(std::shared_ptr<bool> finished, QCoro::Task<void> body)
{
    try {
        co_await body;
    } catch (...) {
        // A task's body reports its own failures; nothing may escape into the event loop.
    }
    *finished = true;
}

void TaskHandle::run(std::shared_ptr<bool> finished, QCoro::Task<void> body)
{
    // Dropping the returned Task leaves the frame to destroy itself when it completes.
    static_cast<void>(detach(std::move(finished), std::move(body)));
}

} // namespace tallykeep
