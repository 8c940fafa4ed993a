// Private, crash-safe files over POSIX calls. The temporary file is created in the target's own
// folder so that the rename never crosses a file system and is atomic; the folder is synced after
// the rename because until then the new name may not survive a power loss.
#include "storage/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallykeep {

namespace fs = std::filesystem;

NotARegularFileError::NotARegularFileError(const fs::path& file, bool isFolder)
    : fs::filesystem_error("not a regular file", file,
        std::make_error_code(isFolder ? std::errc::is_a_directory : std::errc::invalid_argument))
{
}

FileTooLargeError::FileTooLargeError(const fs::path& file)
    : fs::filesystem_error(
        "larger than allowed", file, std::make_error_code(std::errc::file_too_large))
{
}

NotDurableError::NotDurableError(const fs::path& folder, int error)
    : fs::filesystem_error("fsync folder", folder, std::error_code(error, std::generic_category()))
{
}

} // namespace tallykeep

namespace tallykeep::AtomicFile {

namespace {

constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::string_view uniquePart = "XXXXXX";

[[noreturn]] void fail(const char* step, const fs::path& path, int error)
{
    throw fs::filesystem_error(step, path, std::error_code(error, std::generic_category()));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    int get() const noexcept { return m_fd; }
    // Closes now, so that a failing close (a delayed write error) can be reported.
    int close() noexcept { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

void writeAll(int fd, ByteView contents, const fs::path& path)
{
    std::size_t written = 0;
    while (written < contents.size()) {
        const auto count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

void syncFolder(const fs::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open folder", folder, errno);
    }
    if (::fsync(fd.get()) != 0) {
        fail("fsync folder", folder, errno);
    }
}

// Only one process writes a data folder at a time, so a temporary file of the same target that
// already exists was left by a writer that died before its rename.
void removeLeftovers(const fs::path& folder, std::string_view target)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (isTemporaryName(name, target)) {
            ::unlink(it->path().c_str());
        }
    }
}

fs::path folderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A new folder's name is synced into its parent like a new file's: a file written into a folder
// that then vanishes with a power loss would be lost although its write succeeded.
bool madeFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return false;
    }
    syncFolder(folderOf(folder));
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> read(const fs::path& file, std::size_t maxSize)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    // It changes nothing for a regular file, the only kind read past fstat.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("open", file, errno);
    }
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0) {
        fail("stat", file, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw NotARegularFileError(file, S_ISDIR(status.st_mode));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxSize) {
        throw FileTooLargeError(file);
    }
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (true) {
        if (filled == contents.size()) {
            // The size was only a hint; a file that grew is read to its end, within the bound.
            if (contents.size() > maxSize) {
                throw FileTooLargeError(file);
            }
            contents.resize(std::min(contents.size() + 4096, maxSize + 1));
        }
        const auto count = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", file, errno);
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maxSize) {
        throw FileTooLargeError(file);
    }
    contents.resize(filled);
    return contents;
}

void write(const fs::path& file, ByteView contents)
{
    const auto folder = folderOf(file);
    const auto target = file.filename().string();
    removeLeftovers(folder, target);

    auto pattern
        = (folder / ("." + target + "." + std::string(uniquePart) + std::string(temporarySuffix)))
              .string();
    // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
    FileDescriptor fd(
        ::mkostemps(pattern.data(), static_cast<int>(temporarySuffix.size()), O_CLOEXEC));
    if (fd.get() < 0) {
        fail("create temporary file", folder, errno);
    }
    const fs::path temporary(pattern);
    try {
        writeAll(fd.get(), contents, temporary);
        if (::fsync(fd.get()) != 0) {
            fail("fsync", temporary, errno);
        }
        if (fd.close() != 0) {
            fail("close", temporary, errno);
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            fail("rename", file, errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // From here on the new file is what every reader sees, so a failure is not a failed write.
    try {
        syncFolder(folder);
    } catch (const fs::filesystem_error& error) {
        throw NotDurableError(folder, error.code().value());
    }
}

bool remove(const fs::path& file)
{
    if (::unlink(file.c_str()) == 0) {
        syncFolder(folderOf(file));
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    fail("remove", file, errno);
}

void createFolders(const fs::path& folder)
{
    if (folder.empty() || madeFolder(folder)) {
        return;
    }
    int error = errno;
    if (error == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        createFolders(folder.parent_path());
        if (madeFolder(folder)) {
            return;
        }
        error = errno;
    }
    if (error != EEXIST) {
        fail("create folder", folder, error);
    }
    struct stat status { };
    if (::stat(folder.c_str(), &status) != 0) {
        fail("stat", folder, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        fail("create folder", folder, ENOTDIR);
    }
}

bool isTemporaryName(std::string_view name, std::string_view target)
{
    const auto prefixSize = 1 + target.size() + 1;
    if (name.size() != prefixSize + uniquePart.size() + temporarySuffix.size()) {
        return false;
    }
    return name.front() == '.' && name.substr(1, target.size()) == target
        && name[1 + target.size()] == '.' && name.ends_with(temporarySuffix);
}

} // namespace tallykeep::AtomicFile
