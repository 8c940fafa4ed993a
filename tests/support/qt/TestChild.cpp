// TestChild: one way to start a child and to tell it apart.
#include "TestChild.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdlib>

namespace tallykeep::TestChild {

// Lets the test binary act as its own helper process: start runs it again with marker variables,
// runIfChild spots a marker, does the work and exits, and waitUntilReady holds the parent until
// the child reports.
int runIfChild(const char* variable, int (*work)(const char* value))
{
    if (const char* value = std::getenv(variable)) {
        std::exit(work(value));
    }
    return 0;
}

std::unique_ptr<QProcess> start(std::initializer_list<std::pair<const char*, QString>> variables)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), value);
    }
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), QStringList {});
    return child;
}

bool waitUntilReady(QProcess& child)
{
    // Output may arrive in pieces, so it waits until a whole line is there; the 30 seconds apply
    // to each wait, not to the total.
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(30000)) {
            return false;
        }
    }
    return child.readLine().trimmed() == "ready";
}

} // namespace tallykeep::TestChild
