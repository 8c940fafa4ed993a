// Sleep: a main-thread pause on a Clock's monotonic time that ends early, with OperationCancelled,
// when its token is cancelled. Resumption always comes from the event loop, never from inside
// the call that cancelled, whatever clock the sleep counts on.
#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class Clock;

// Throws OperationCancelled when the token is or becomes cancelled. The clock must outlive the
// sleep.
QCoro::Task<void> sleepFor(
    const Clock& clock, std::chrono::nanoseconds delay, CancellationToken token);

} // namespace tallykeep
