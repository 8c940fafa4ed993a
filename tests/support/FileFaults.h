// FileFaults: failures of the file system on demand, for the steps of a crash-safe write that a
// test cannot make fail for real (a full disk, a folder sync that fails after the rename, and
// rights a root user always has). While a fault is armed, the first matching call fails with its
// errno instead of running; every other call runs as usual. The calls are replaced for the whole
// test program by definitions of our own that forward to the C library's.
#pragma once

#include <string>

namespace tallykeep::FileFaults {

enum class Call {
    // mkostemps: creating the temporary file beside the target.
    createTemporary,
    // write to a file.
    write,
    // fsync of a folder, after the rename of a target whose path holds the fault's path part.
    folderSync,
};

// One armed fault at a time; disarmed when this object goes. pathPart must occur in the path of
// the file (for folderSync: of the target renamed last) for the call to fail.
class Injected {
public:
    Injected(Call call, int error, std::string pathPart);
    Injected(const Injected&) = delete;
    Injected& operator=(const Injected&) = delete;
    ~Injected();

    // How often the fault struck: 0 or 1.
    int hits() const;
};

} // namespace tallykeep::FileFaults
