// The lock is never waited for: a second instance should say at once that one is running.
#include "storage/DataFolderLock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/AtomicFile.h"
#include "storage/VaultFileError.h"

namespace tallykeep {

namespace {

[[noreturn]] void fail(int error)
{
    throw VaultFileError::fromErrno(
        error, VaultFileError::Subject::dataFolder, VaultFileError::Action::read);
}

} // namespace

DataFolderInUseError::DataFolderInUseError()
    : std::runtime_error("Tallykeep is already running with this data folder.")
{
}

DataFolderLock::DataFolderLock(const std::filesystem::path& folder)
{
    try {
        AtomicFile::createFolders(folder);
    } catch (const std::system_error& error) {
        fail(error.code().value());
    }
    const auto path = folder / lockFileName;
    // O_NONBLOCK: a FIFO in the lock file's place must not hold up the start.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (m_fd < 0) {
        fail(errno);
    }
    struct stat status { };
    if (::fstat(m_fd, &status) != 0) {
        const int error = errno;
        ::close(m_fd);
        fail(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(m_fd);
        throw VaultFileError(VaultFileError::Case::folderUnusable,
            VaultFileError::Subject::dataFolder, VaultFileError::Action::read);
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
        fail(error);
    }
}

DataFolderLock::~DataFolderLock()
{
    ::close(m_fd);
}

} // namespace tallykeep
