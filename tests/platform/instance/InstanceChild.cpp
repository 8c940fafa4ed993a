// The child side of the single-instance tests and the runner that starts it.
#include "InstanceChild.h"

#include <QCoreApplication>
#include <QTest>
#include <cstdio>

#include "TestChild.h"
#include "instance/SingleInstance.h"

namespace tallykeep::instancetest {

namespace {

// Milliseconds, applied separately to each wait in role() and finish().
constexpr int patience = 10000;

const char* nameOf(SingleInstance::Role role)
{
    switch (role) {
    case SingleInstance::Role::first:
        return "first";
    case SingleInstance::Role::forwarded:
        return "forwarded";
    case SingleInstance::Role::linkTooLong:
        return "linkTooLong";
    case SingleInstance::Role::unavailable:
        return "unavailable";
    }
    return "?";
}

// Handles one request in place of the tests, with QCoreApplication created here because no main
// has run yet. QCoreApplication keeps references to argc and argv, so they are static and outlive
// it.
int runChild(const char* value)
{
    const QString request = QString::fromUtf8(value);
    static int argc = 1;
    static char name[] = "instance-child";
    static char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    SingleInstance instance(qEnvironmentVariable("TK_INSTANCE_FOLDER"));
    // Only "launch" passes the link on; "serve" starts with a null string.
    const auto role = instance.start(
        request == QLatin1String("launch") ? qEnvironmentVariable("TK_INSTANCE_LINK") : QString());
    std::printf("%s\n", nameOf(role));
    // Standard output is a pipe here and so is buffered; a "serve" child would otherwise sit in
    // exec() with its role unsent.
    std::fflush(stdout);
    return request == QLatin1String("serve") ? QCoreApplication::exec() : 0;
}

// Initialised for its side effect: this is what runs the child's work ahead of main.
[[maybe_unused]] const int childExit = TestChild::runIfChild("TK_INSTANCE_CHILD", runChild);

} // namespace

InstanceChild::InstanceChild(const QString& request, const QString& folder, const QString& link)
    : m_process(TestChild::start({ { "TK_INSTANCE_CHILD", request },
        { "TK_INSTANCE_FOLDER", folder }, { "TK_INSTANCE_LINK", link } }))
{
}

InstanceChild::~InstanceChild()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

QString InstanceChild::role()
{
    if (!QTest::qWaitFor([&] { return m_process->canReadLine(); }, patience)) {
        return {};
    }
    return QString::fromUtf8(m_process->readLine()).trimmed();
}

int InstanceChild::finish()
{
    if (!QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, patience)) {
        return -1;
    }
    // After a crash the exit code means nothing, so that case gives -1, as the timeout does.
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void InstanceChild::crash()
{
    // The child gets no chance to run destructors, so nothing of its own removes the socket.
    m_process->kill();
    m_process->waitForFinished();
}

} // namespace tallykeep::instancetest
