// FailureReport: catches once, maps through failureMessage.
#include "common/FailureReport.h"

#include <exception>
#include <utility>

#include "common/KeyringAdvice.h"
#include "runtime/FailureMessage.h"

namespace tallykeep::FailureReport {
namespace {

void showFailure(std::exception_ptr failure, const Show& show)
{
    // failureMessage gives nothing for a cancellation, so show isn't called, yet run and await
    // still answer false.
    if (auto message = failureMessage(failure)) {
        show(KeyringAdvice::withAdvice(*message));
    }
}

} // namespace

bool run(const std::function<void()>& action, const Show& show)
{
    try {
        action();
    } catch (...) {
        showFailure(std::current_exception(), show);
        return false;
    }
    return true;
}

// Task, context and show are taken by value, so the coroutine's frame keeps them alive after the
// caller has returned.
QCoro::Task<bool> await(QCoro::Task<void> task, QPointer<QObject> context, Show show)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return true;
    }
    // The QPointer is null once the view was destroyed during the await; the failure is then
    // dropped unshown.
    if (context) {
        showFailure(failure, show);
    }
    co_return false;
}

} // namespace tallykeep::FailureReport
