// AppearanceTask: one TaskHandle per run, cancelled before the next one starts.
#include "kit/AppearanceTask.h"

#include <utility>

namespace tallykeep {

AppearanceTask::AppearanceTask(Start start)
    : m_start(std::move(start))
{
}

// A run's start function captures this object, so the run is cancelled before the members go.
AppearanceTask::~AppearanceTask()
{
    cancel();
}

// Restarts even for an unchanged key, unlike setKey.
void AppearanceTask::appear(const QVariant& key)
{
    m_key = key;
    m_shown = true;
    restart();
}

void AppearanceTask::setKey(const QVariant& key)
{
    if (key == m_key) {
        return;
    }
    // Kept while hidden too, without starting a run.
    m_key = key;
    if (m_shown) {
        restart();
    }
}

void AppearanceTask::disappear()
{
    m_shown = false;
    cancel();
}

void AppearanceTask::restart()
{
    // The old run's token is cancelled before the new run can start.
    cancel();
    ++m_runs;
    m_run
        = TaskHandle::start([this](CancellationToken token) { return m_start(std::move(token)); });
}

void AppearanceTask::cancel()
{
    if (m_run) {
        m_run->cancel();
        // Emptied so that a second cancel, as in disappear followed by destruction, does nothing.
        m_run.reset();
    }
}

} // namespace tallykeep
