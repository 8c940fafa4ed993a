// ProcessArguments: the program's arguments, taken out of the argument area that the kernel shows
// every local user in /proc/PID/cmdline. An otpauth link opened with the program holds a TOTP
// secret; left there, it would be readable for the whole life of the process. The copies live in
// memory of our own that is wiped when released.
#pragma once

#include <vector>

#include "common/Bytes.h"

namespace tallykeep {

class ProcessArguments {
public:
    // Copies every argument after the program name and overwrites the original with zero bytes
    // at once; the program name stays. Call it first in main, with main's own argc and argv.
    ProcessArguments(int argc, char** argv);
    ProcessArguments(const ProcessArguments&) = delete;
    ProcessArguments& operator=(const ProcessArguments&) = delete;

    // For the application object, which keeps both for its life and may take out options of its
    // own; this object must outlive it.
    int& argc() noexcept { return m_argc; }
    char** argv() noexcept { return m_pointers.data(); }

    // The first argument left after the program name, taken out: its copy is wiped, so that it
    // reads as empty from then on. Empty when there is none.
    SecureString takeFirst();

private:
    std::vector<Bytes> m_copies;
    std::vector<char*> m_pointers;
    int m_argc;
};

} // namespace tallykeep
