// CancellationToken: cooperative cancellation for main-thread coroutines, which QCoro lacks. A
// source owns the shared state and cancels it; tokens only read it and are checked after every
// suspension. Sleeps listen to the state so that a cancelled task wakes at once.
#pragma once

#include <QObject>
#include <memory>

namespace tallykeep {

class CancellationState : public QObject {
    Q_OBJECT

public:
    bool isCancelled() const noexcept { return m_cancelled; }
    // Emits cancelled() once, the first time.
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

class CancellationToken {
public:
    // A token that is never cancelled, for operations that run outside a cancellable task.
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<CancellationState> state)
        : m_state(std::move(state))
    {
    }

    bool isCancelled() const noexcept { return m_state && m_state->isCancelled(); }
    // Throws OperationCancelled when cancelled.
    void throwIfCancelled() const;
    // Absent for a token that is never cancelled.
    CancellationState* state() const noexcept { return m_state.get(); }

private:
    std::shared_ptr<CancellationState> m_state;
};

class CancellationSource {
public:
    CancellationSource()
        : m_state(std::make_shared<CancellationState>())
    {
    }

    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel() { m_state->cancel(); }
    bool isCancelled() const noexcept { return m_state->isCancelled(); }

private:
    std::shared_ptr<CancellationState> m_state;
};

} // namespace tallykeep
