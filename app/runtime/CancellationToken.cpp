// CancellationToken: the shared state's single transition to cancelled.
#include "runtime/CancellationToken.h"

#include "runtime/OperationCancelled.h"

namespace tallykeep {

void CancellationState::cancel()
{
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    emit cancelled();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled()) {
        throw OperationCancelled();
    }
}

} // namespace tallykeep
