// The replaced calls. A program linked with this file resolves mkostemps, write, fsync and rename
// here, before the C library; each forwards to the library's own definition, found with
// dlsym(RTLD_NEXT), unless the armed fault matches.
#include "FileFaults.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tallykeep::FileFaults {

namespace {

struct Fault {
    Call call;
    int error;
    std::string pathPart;
    int hits = 0;
};

// Test support only: the tests that arm a fault run on one thread.
std::optional<Fault> armed;
std::string lastRenameTarget;

template <class Function> Function* next(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

std::string pathOf(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const auto size = ::readlink(link.c_str(), buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

bool strikes(Call call, const std::string& path)
{
    if (!armed || armed->hits > 0 || armed->call != call
        || path.find(armed->pathPart) == std::string::npos) {
        return false;
    }
    ++armed->hits;
    errno = armed->error;
    return true;
}

bool isFolder(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

Injected::Injected(Call call, int error, std::string pathPart)
{
    armed = Fault { call, error, std::move(pathPart) };
}

Injected::~Injected()
{
    armed.reset();
}

int Injected::hits() const
{
    return armed ? armed->hits : 0;
}

} // namespace tallykeep::FileFaults

using tallykeep::FileFaults::Call;

extern "C" {

int mkostemps(char* pattern, int suffixLength, int flags)
{
    static auto* const real = tallykeep::FileFaults::next<int(char*, int, int)>("mkostemps");
    if (tallykeep::FileFaults::strikes(Call::createTemporary, pattern)) {
        return -1;
    }
    return real(pattern, suffixLength, flags);
}

ssize_t write(int fd, const void* data, size_t size)
{
    static auto* const real
        = tallykeep::FileFaults::next<ssize_t(int, const void*, size_t)>("write");
    if (tallykeep::FileFaults::armed && tallykeep::FileFaults::armed->call == Call::write
        && tallykeep::FileFaults::strikes(Call::write, tallykeep::FileFaults::pathOf(fd))) {
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    static auto* const real = tallykeep::FileFaults::next<int(int)>("fsync");
    if (tallykeep::FileFaults::armed && tallykeep::FileFaults::isFolder(fd)
        && tallykeep::FileFaults::strikes(
            Call::folderSync, tallykeep::FileFaults::lastRenameTarget)) {
        return -1;
    }
    return real(fd);
}

// Declared noexcept by the C library's header.
int rename(const char* from, const char* to) noexcept
{
    static auto* const real = tallykeep::FileFaults::next<int(const char*, const char*)>("rename");
    const int result = real(from, to);
    if (result == 0) {
        tallykeep::FileFaults::lastRenameTarget = to;
    }
    return result;
}

} // extern "C"
