// The lock is never waited for: a second instance should say at once that one is running.
#include "storage/DataFolderLock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "storage/AtomicFile.h"

namespace tallykeep {

DataFolderInUseError::DataFolderInUseError()
    : std::runtime_error("Tallykeep is already running with this data folder.")
{
}

DataFolderLock::DataFolderLock(const std::filesystem::path& folder)
{
    AtomicFile::createFolders(folder);
    const auto path = folder / lockFileName;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw std::filesystem::filesystem_error(
            "open", path, std::error_code(errno, std::generic_category()));
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(m_fd);
        if (error == EWOULDBLOCK) {
            throw DataFolderInUseError();
        }
        throw std::filesystem::filesystem_error(
            "lock", path, std::error_code(error, std::generic_category()));
    }
}

DataFolderLock::~DataFolderLock()
{
    ::close(m_fd);
}

} // namespace tallykeep
