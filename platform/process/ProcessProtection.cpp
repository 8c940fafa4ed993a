// Both steps, because each covers what the other may not: the limit stops a core file even where
// a core pattern pipes dumps to a helper that ignores dumpability, and the dumpable flag also
// closes the process to ptrace and to /proc readers of the same user.
#include "process/ProcessProtection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tallykeep {

bool protectProcessMemory() noexcept
{
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit noCore { 0, 0 };
    const bool noCoreFile = ::setrlimit(RLIMIT_CORE, &noCore) == 0;
    return notDumpable && noCoreFile;
}

} // namespace tallykeep
