// The process protections on real processes: the test program launched again with a link among
// its arguments, which it takes out the way the program does, while this test reads the child's
// /proc entries from outside.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/prctl.h>
#include <sys/resource.h>

#include "process/ProcessArguments.h"
#include "process/ProcessProtection.h"

namespace tallykeep {
namespace {

// Constants only: the child runs from .init_array, possibly before this file's dynamic
// initialisers.
constexpr const char* secret = "JBSWY3DPEHPK3PXPJBSWY3DP";
constexpr const char* link = "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXPJBSWY3DP";
constexpr int patience = 10000;

std::string fileText(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// The child: started with TK_PROCESS_CHILD set and the link as its argument. It reports on
// standard output, then waits until its standard input closes, so that the parent can look at it.
void runChild(int argc, char** argv)
{
    protectProcessMemory();
    ProcessArguments arguments(argc, argv);
    const bool ownCmdlineClear = fileText("/proc/self/cmdline").find(secret) == std::string::npos;
    const bool copyKept = arguments.argc() == 2 && std::strcmp(arguments.argv()[1], link) == 0;
    const SecureString taken = arguments.takeFirst();
    const bool copyWiped = std::strlen(arguments.argv()[1]) == 0;
    rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    std::printf("cmdline %s, copy %s, taken %s, copy after %s, dumpable %d, core limit %lu/%lu\n",
        ownCmdlineClear ? "clear" : "leaks", copyKept ? "kept" : "lost",
        taken == link ? "whole" : "wrong", copyWiped ? "wiped" : "kept",
        ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), static_cast<unsigned long>(core.rlim_cur),
        static_cast<unsigned long>(core.rlim_max));
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    std::_Exit(0);
}

// glibc hands every initialiser the program's argc and argv: the child runs before any test main.
void childEntry(int argc, char** argv, char**)
{
    if (std::getenv("TK_PROCESS_CHILD") != nullptr) {
        runChild(argc, argv);
    }
}
[[gnu::used, gnu::section(".init_array")]] void (*childInitializer)(int, char**, char**)
    = &childEntry;

TEST(ProcessProtection, TheLinkLeavesTheProcessListAtOnceAndTheProcessCannotBeDumped)
{
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TK_PROCESS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(link) });
    ASSERT_TRUE(child.waitForReadyRead(patience));
    const QByteArray report = child.readLine().trimmed();

    EXPECT_EQ(report,
        "cmdline clear, copy kept, taken whole, copy after wiped, dumpable 0, core limit 0/0");
    const std::string procFolder = "/proc/" + std::to_string(child.processId());
    const std::string cmdline = fileText(procFolder + "/cmdline");
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(cmdline.find("otpauth"), std::string::npos);
    EXPECT_NE(
        fileText(procFolder + "/limits").find("Max core file size        0"), std::string::npos);

    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(patience));
}

} // namespace
} // namespace tallykeep
