// Other launches of the program for the single-instance tests: the test binary started again
// with TK_INSTANCE_CHILD set, which runs SingleInstance on TK_INSTANCE_FOLDER before any test main
// runs. Also the runner the tests start it with.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace tallykeep::instancetest {

// The requests, as TK_INSTANCE_CHILD's value:
//   launch   starts with the link in TK_INSTANCE_LINK, prints its role and exits
//   serve    starts with no link, prints its role and keeps running until killed
class InstanceChild {
public:
    InstanceChild(const QString& request, const QString& folder, const QString& link = {});
    ~InstanceChild();

    // Runs our event loop, so that we can take a handed-over link, until the child printed its
    // role; empty on a timeout.
    QString role();
    // Waits for the child to end by itself; its exit code, or -1.
    int finish();
    // Ends the child as a crash would, leaving its socket file behind.
    void crash();

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace tallykeep::instancetest
