// ScreenActions: the task of one action, reported through FailureReport.
#include "kit/ScreenActions.h"

#include <exception>
#include <utility>

#include "common/FailureReport.h"
#include "kit/ScreenTasks.h"

namespace tallykeep {
namespace {

QCoro::Task<void> failed(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return;
}

// The action's task; an action that throws before it returns one fails the same way.
QCoro::Task<void> started(const ScreenActions::Action& action)
{
    try {
        return action();
    } catch (...) {
        return failed(std::current_exception());
    }
}

} // namespace

ScreenActions::ScreenActions(QObject* screen, BusyFlag busyFlag)
    : QObject(screen)
    , m_busyFlag(busyFlag)
{
}

void ScreenActions::run(const Action& action, Continuation onSuccess)
{
    if (m_busyFlag == BusyFlag::kept) {
        if (m_busy) {
            return;
        }
        setBusy(true);
    }
    setError(std::nullopt);
    // The action starts here, before its task is handed on: it runs until it first waits.
    ScreenTasks::launch(
        perform(QPointer<ScreenActions>(this), started(action), std::move(onSuccess)));
}

QCoro::Task<void> ScreenActions::perform(
    QPointer<ScreenActions> self, QCoro::Task<void> action, Continuation onSuccess)
{
    const QPointer<QObject> context(self.data());
    // Named first: g++ 12 destroys a lambda given to a by-value std::function inside a co_await
    // twice (docs/architecture.md).
    const FailureReport::Show show = [self](const QString& message) {
        if (self) {
            self->setError(message);
        }
    };
    QCoro::Task<bool> reported = FailureReport::await(std::move(action), context, show);
    const bool succeeded = co_await reported;
    if (!self) {
        co_return;
    }
    if (succeeded && onSuccess) {
        onSuccess();
    }
    if (self && self->m_busyFlag == BusyFlag::kept) {
        self->setBusy(false);
    }
}

ScreenActions::Action ScreenActions::thenReload(QPointer<QObject> screen,
    std::function<QCoro::Task<void>()> operation, std::function<void()> apply,
    std::function<QCoro::Task<void>()> reload)
{
    return [screen, operation, apply, reload] {
        return reloading(screen, operation(), apply, reload);
    };
}

QCoro::Task<void> ScreenActions::reloading(QPointer<QObject> screen, QCoro::Task<void> operation,
    std::function<void()> apply, std::function<QCoro::Task<void>()> reload)
{
    co_await std::move(operation);
    if (!screen) {
        co_return;
    }
    apply();
    QCoro::Task<void> listLoaded = reloaded(screen, reload);
    co_await std::move(listLoaded);
}

QCoro::Task<void> ScreenActions::reloaded(
    QPointer<QObject> screen, std::function<QCoro::Task<void>()> reload)
{
    if (!screen) {
        co_return;
    }
    // Named first: a temporary of the co_await expression would be destroyed twice (g++ 12).
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
}

void ScreenActions::setError(std::optional<QString> message)
{
    if (m_error != message) {
        m_error = std::move(message);
        emit changed();
    }
}

void ScreenActions::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit changed();
    }
}

} // namespace tallykeep
