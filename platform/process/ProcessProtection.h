// ProcessProtection: keeps the secrets in this process's memory away from other processes and
// from crash dumps. A core file would hold every decrypted vault and key, and a debugger of the
// same user could read them while the program runs.
#pragma once

namespace tallykeep {

// Makes the process non-dumpable (no core file, no ptrace attach by other processes of the user,
// /proc/PID/mem and friends closed to them) and sets the core-file size limit to zero, also for
// children. Call it first in main. False when either step failed; the program runs on regardless.
bool protectProcessMemory() noexcept;

} // namespace tallykeep
