// AppearanceTask: a screen's task that runs while the screen is shown, identified by a key: it
// starts when the screen appears, is cancelled and started again whenever the key changes while
// shown, and is cancelled when the screen goes (hidden or destroyed). Each run gets a token that
// is cancelled then; the run checks it after every wait and stops without touching the screen.
#pragma once

#include <QVariant>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"
#include "runtime/TaskHandle.h"

namespace tallykeep {

class AppearanceTask {
public:
    // Starts one run; it must be a coroutine that takes everything by value.
    using Start = std::function<QCoro::Task<void>(CancellationToken)>;

    explicit AppearanceTask(Start start);
    ~AppearanceTask();
    AppearanceTask(const AppearanceTask&) = delete;
    AppearanceTask& operator=(const AppearanceTask&) = delete;

    // The screen came on screen with this key: a run starts.
    void appear(const QVariant& key);
    // The key as the screen's state now gives it: while shown, a different key restarts the run.
    void setKey(const QVariant& key);
    // The screen went: the run is cancelled.
    void disappear();

    bool isShown() const noexcept { return m_shown; }
    // The number of runs started so far.
    int runs() const noexcept { return m_runs; }

private:
    void restart();
    void cancel();

    Start m_start;
    QVariant m_key;
    bool m_shown = false;
    int m_runs = 0;
    std::optional<TaskHandle> m_run;
};

} // namespace tallykeep
