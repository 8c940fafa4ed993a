// ScreenTasks: the launcher of a screen's tasks that nobody awaits: a started task runs on by
// itself on the main thread, whatever it throws is dropped, and its frame goes when it ends. A
// task that reaches a screen after a wait holds it through a QPointer and checks it first.
#pragma once

#include <qcoro/qcorotask.h>

namespace tallykeep::ScreenTasks {

// The task must already have started (QCoro tasks start when called).
void launch(QCoro::Task<void> task);

} // namespace tallykeep::ScreenTasks
