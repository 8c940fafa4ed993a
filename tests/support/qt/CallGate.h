// CallGate: holds the calls of a fake suspended until the test opens it, so that a test can act
// (sign out, cancel, edit) while an operation waits for a remote.
#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace tallykeep {

class CallGate : public QObject {
    Q_OBJECT

public:
    // Open gates let calls through without suspending.
    void close() { m_open = false; }
    void open();
    bool isOpen() const noexcept { return m_open; }
    // Calls suspended at the gate right now.
    int waiting() const noexcept { return m_waiting; }

    // Returns at once when open; otherwise resumes from the event loop after open().
    QCoro::Task<void> pass();

signals:
    void opened();

private:
    bool m_open = true;
    int m_waiting = 0;
};

} // namespace tallykeep
