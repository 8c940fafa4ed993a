// ChangeHandler: a screen's reaction to a change of one value that does not run when the screen is
// first shown: the value it has then is only remembered, and the handler runs for each later value
// that differs from the last one seen.
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace tallykeep {

template <class T> class ChangeHandler {
public:
    explicit ChangeHandler(std::function<void(const T&)> handler)
        : m_handler(std::move(handler))
    {
    }

    // The value when the screen is first shown; later calls change nothing.
    void establish(const T& value)
    {
        if (!m_last) {
            m_last = value;
        }
    }

    // A value seen later: the handler runs when it differs from the last one. Before the screen
    // was first shown nothing runs.
    void observe(const T& value)
    {
        if (!m_last || *m_last == value) {
            return;
        }
        m_last = value;
        m_handler(value);
    }

private:
    std::function<void(const T&)> m_handler;
    std::optional<T> m_last;
};

} // namespace tallykeep
