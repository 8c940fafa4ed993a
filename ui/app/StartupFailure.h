// StartupFailure: what a launch says when it stops before the window opens: that another copy runs
// on the same data folder, that a link was too long to hand to the running window, or that the
// data folder cannot be used. Started from the desktop, a launch has no terminal, so the message
// goes to a dialog as well as to standard error. The texts of the start-up path live here.
#pragma once

#include <QString>

namespace tallykeep {

namespace StartupFailure {

QString title();
// Another process holds the data folder's lock.
QString alreadyRunning();
// A link over the hand-off's limit, refused before it was sent to the running window.
QString linkTooLong();

// Prints the message on standard error, shows the dialog until the user closes it and returns
// the launch's exit code, 1. Needs the application object.
int report(const QString& message);

} // namespace StartupFailure

} // namespace tallykeep
