// FailureReport: the one way a view reports that one of its actions failed. The message is the
// engine's own (failureMessage: a VaultError's fixed text, a parser's message), with what to do
// about a locked or absent keyring added (KeyringAdvice); a cancellation is never shown. Each view
// keeps its own way of showing it (an alert, a red line under the form) and says so through show.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace tallykeep::FailureReport {

using Show = std::function<void(const QString& message)>;

// Runs the action; true when it returned. Otherwise its failure is shown, unless it was a
// cancellation, and the answer is false.
bool run(const std::function<void()>& action, const Show& show);

// The same for a long action: awaits the task and shows its failure only while the view (the
// context) still exists, so a coroutine that outlives its widget never touches it.
QCoro::Task<bool> await(QCoro::Task<void> task, QPointer<QObject> context, Show show);

} // namespace tallykeep::FailureReport
