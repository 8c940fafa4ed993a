// TestChild: the test binary started again as a second process: another computer on a shared
// database or keyring, another launch of the program, another application on the display. The
// child knows itself by an environment variable and does its work from a namespace-scope
// initialiser, before any test main runs, so it never starts a test run nor the test main's
// application object.
#pragma once

#include <QProcess>
#include <QString>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tallykeep::TestChild {

// Called from a namespace-scope initialiser: in a process started with the variable set, runs the
// work with the variable's value and exits with what it returns; elsewhere returns 0 at once. The
// work makes its own application object, and may find other files' initialisers not yet run.
int runIfChild(const char* variable, int (*work)(const char* value));

// This test binary again, with the variables (name and value) added to this process's
// environment; its standard error goes to the test's.
std::unique_ptr<QProcess> start(std::initializer_list<std::pair<const char*, QString>> variables);

// Waits until the child printed a line "ready"; false when it ended, printed something else or
// stayed silent for half a minute.
bool waitUntilReady(QProcess& child);

} // namespace tallykeep::TestChild
