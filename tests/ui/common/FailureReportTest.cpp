// Reporting a failed action in a view: the engine's message, nothing for a cancellation, and
// nothing at all once the view of a long action is gone.
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "CallGate.h"
#include "TaskRunner.h"
#include "common/FailureReport.h"
#include "errors/VaultError.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

// Runs failing actions through FailureReport and collects what it passes to the show callback.
// FailureReport::run covers actions that finish at once; FailureReport::await covers a coroutine,
// which a CallGate holds back so that its view can be destroyed in the meantime. Both return
// whether the action succeeded, so a cancellation is still false although nothing is shown.
TEST(FailureReportTest, ShowsTheFailuresOwnMessageAndNothingForACancellation)
{
    // Has no std::exception base and so no what() to show, which leaves only the general message.
    struct NotAnError { };
    const struct {
        const char* name;
        std::function<void()> action;
        bool succeeds;
        QStringList shown;
    } cases[] = {
        { "success", [] {}, true, {} },
        { "vault error", [] { throw VaultError(VaultError::Case::readOnlyVault); }, false,
            { QString::fromStdString(VaultError::message(VaultError::Case::readOnlyVault)) } },
        { "other error", [] { throw std::runtime_error("The file is gone."); }, false,
            { QStringLiteral("The file is gone.") } },
        { "cancellation", [] { throw OperationCancelled(); }, false, {} },
        { "no std::exception", [] { throw NotAnError(); }, false, { unexpectedFailureMessage() } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QStringList shown;
        const bool succeeded
            = FailureReport::run(row.action, [&](const QString& message) { shown << message; });
        EXPECT_EQ(succeeded, row.succeeds);
        EXPECT_EQ(shown, row.shown);
    }
}

TEST(FailureReportTest, ALockedKeyringsMessageGainsALineThatSaysWhatToDo)
{
    QStringList shown;
    FailureReport::run([] { throw VaultError::keychain(-25308); },
        [&](const QString& message) { shown << message; });
    ASSERT_EQ(shown.size(), 1);
    const QStringList lines = shown[0].split(QLatin1Char('\n'));
    // Exactly two lines: the engine's message has to come first unchanged, and the advice is added
    // below it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), VaultError::message(VaultError::Case::keychain, -25308));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Unlock")));
}

QCoro::Task<void> failAfter(CallGate* gate)
{
    co_await gate->pass();
    throw VaultError(VaultError::Case::syncUnavailable);
}

// The QPointer is held by value in the coroutine, so it turns null if the view is destroyed during
// the wait. The gate, the list and the result are plain pointers to the caller's locals, which
// must live until the task has finished.
QCoro::Task<void> report(QPointer<QObject> view, CallGate* gate, QStringList* shown, bool* result)
{
    const FailureReport::Show show = [shown](const QString& message) { *shown << message; };
    *result = co_await FailureReport::await(failAfter(gate), view, show);
}

TEST(FailureReportTest, ALongActionShowsItsFailureOnlyWhileItsViewExists)
{
    for (const bool viewStays : { true, false }) {
        SCOPED_TRACE(viewStays ? "view stays" : "view closed meanwhile");
        auto view = std::make_unique<QWidget>();
        CallGate gate;
        // Closed before the task starts, so that the action is still waiting when the view goes
        // away.
        gate.close();
        QStringList shown;
        // Starts as true so that the false expected below must have been written by report().
        bool succeeded = true;
        auto running = report(view.get(), &gate, &shown, &succeeded);
        if (!viewStays) {
            view.reset();
        }
        gate.open();
        // The failure must end inside await, whether or not there is a view left to show it.
        EXPECT_EQ(TaskRunner::finish(std::move(running)), nullptr);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(shown.size(), viewStays ? 1 : 0);
    }
}

} // namespace
} // namespace tallykeep
