// Sleep: a main-thread pause on the monotonic clock that ends early, with OperationCancelled,
// when its token is cancelled. Resumption always comes from the event loop, never from inside
// the call that cancelled.
#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

// Throws OperationCancelled when the token is or becomes cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds delay, CancellationToken token);

} // namespace tallykeep
