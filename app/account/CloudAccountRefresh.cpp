// CloudAccountRefresh: a one-shot outcome that any number of callers await.
#include "account/CloudAccountRefresh.h"

#include <qcoro/qcorosignal.h>

namespace tallykeep {

// Records the one result of a refresh before emitting done, so that every coroutine suspended in
// outcome finds it when it resumes.
void CloudAccountRefresh::succeed(CloudAccountSession session)
{
    m_session = std::move(session);
    m_done = true;
    emit done();
}

void CloudAccountRefresh::fail(std::exception_ptr failure)
{
    m_failure = std::move(failure);
    m_done = true;
    emit done();
}

QCoro::Task<CloudAccountSession> CloudAccountRefresh::outcome()
{
    // A signal emitted earlier would not wake a later caller, so the flag is checked first.
    if (!m_done) {
        co_await qCoro(this, &CloudAccountRefresh::done);
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    co_return CloudAccountSession(*m_session);
}

} // namespace tallykeep
