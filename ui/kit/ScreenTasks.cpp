// ScreenTasks: a detached frame around the task.
#include "kit/ScreenTasks.h"

#include <utility>

namespace tallykeep::ScreenTasks {
namespace {

QCoro::Task<void> detached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A launched task reports its own failures; nothing may escape into the event loop.
    }
}

} // namespace

void launch(QCoro::Task<void> task)
{
    // Dropping the returned Task leaves the frame to destroy itself when it completes.
    static_cast<void>(detached(std::move(task)));
}

} // namespace tallykeep::ScreenTasks
