// DataFolderLock: one app process per data folder. Every process keeps the catalog in memory and
// rewrites it whole, so two processes on one folder would silently drop each other's vaults. The
// lock is an exclusive flock on a file in the folder, held for the life of this object; the
// kernel releases it when the process ends, however it ends.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tallykeep {

// Another process holds the lock; a fixed message the app can show as it stands.
class DataFolderInUseError : public std::runtime_error {
public:
    DataFolderInUseError();
};

class DataFolderLock {
public:
    static constexpr const char* lockFileName = ".lock";

    // Creates the folder (0700) and the lock file (0600) as needed. Throws DataFolderInUseError
    // when another process holds the lock, and a VaultFileError for any other failure, also when
    // something other than a regular file stands where the lock file should be.
    explicit DataFolderLock(const std::filesystem::path& folder);
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

private:
    int m_fd;
};

} // namespace tallykeep
