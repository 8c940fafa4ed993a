// CallGate: waiting for the opened signal.
#include "CallGate.h"

#include <qcoro/qcorosignal.h>

namespace tallykeep {

void CallGate::open()
{
    m_open = true;
    emit opened();
}

QCoro::Task<void> CallGate::pass()
{
    if (m_open) {
        co_return;
    }
    ++m_waiting;
    co_await qCoro(this, &CallGate::opened);
    --m_waiting;
}

} // namespace tallykeep
