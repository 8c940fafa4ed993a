// The child side of the clipboard tests and the runner that starts it.
#include "ClipboardChild.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <unistd.h>

#include "TestChild.h"
#include "pasteboard/QtPasteboard.h"

namespace tallykeep::clipboardtest {

namespace {

// Runs clipboard requests in a second process, so that text has to cross the system clipboard
// instead of staying inside one application. The request travels in an environment variable, the
// answer comes back as a line on standard output, and closing the child's standard input tells a
// copying child to quit. A caller therefore reads the line first and calls finish afterwards.
constexpr int patience = 10000;

int runChild(const char* value)
{
    const QString request = QString::fromUtf8(value);
    static int argc = 1;
    static char name[] = "clipboard-child";
    static char* argv[] = { name, nullptr };
    QGuiApplication application(argc, argv);
    auto* clipboard = QGuiApplication::clipboard();
    if (request == QLatin1String("read")) {
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        QString line = data != nullptr ? data->text() : QString();
        if (data != nullptr && data->hasFormat(QtPasteboard::secretHintFormat)) {
            line += QLatin1String(" secret");
        }
        std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    if (!request.startsWith(QLatin1String("copy "))) {
        return 2;
    }
    // Skips the five characters of "copy ", so "copy abc" puts "abc" on the clipboard.
    clipboard->setText(request.mid(5), QClipboard::Clipboard);
    std::printf("copied\n");
    // Output to a pipe is buffered and the process now stays in its event loop, so without the
    // flush the waiting test would not see the line.
    std::fflush(stdout);
    // The selection is served from the event loop, so it runs until the test lets go.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        // Zero means the other end was closed and a negative value an error; both end the loop.
        // Other input is drained and ignored.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
        }
    });
    return QGuiApplication::exec();
}

[[maybe_unused]] const int childExit = TestChild::runIfChild(childVariable, runChild);

} // namespace

ClipboardChild::ClipboardChild(const QString& request)
    : m_process(TestChild::start({ { childVariable, request } }))
{
}

ClipboardChild::~ClipboardChild()
{
    if (m_process->state() != QProcess::NotRunning) {
        (void)finish();
    }
}

QString ClipboardChild::readLine()
{
    // This wait keeps the test's own event loop running, so the test can serve a selection it owns
    // to the child.
    if (!QTest::qWaitFor([&] { return m_process->canReadLine(); }, patience)) {
        return {};
    }
    return QString::fromUtf8(m_process->readLine()).chopped(1);
}

int ClipboardChild::finish()
{
    m_process->closeWriteChannel();
    (void)QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, patience);
    // A child still running after 10000 ms is killed and reported as -1, the same value as for a
    // crash.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

QString readClipboardElsewhere()
{
    ClipboardChild child(QStringLiteral("read"));
    const auto line = child.readLine();
    // The marker keeps a failed child from passing for an empty clipboard.
    return child.finish() == 0 ? line : QStringLiteral("<child failed>");
}

} // namespace tallykeep::clipboardtest
