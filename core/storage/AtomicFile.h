// AtomicFile: the file-system steps under the encrypted vault files. Files are private to the
// user (folders 0700, files 0600) and replaced atomically and durably, so that a crash at any
// instant leaves either the old or the new file. Failures are the platform's errors:
// std::system_error or std::filesystem::filesystem_error with the errno, never the contents; the
// three subclasses below tell apart the cases a caller handles on their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/Bytes.h"

namespace tallykeep {

// read found a folder (EISDIR), a FIFO, a socket or a device where a file should be: a FIFO would
// block the reader for good and a device could be endless, so none of them is opened for reading.
class NotARegularFileError : public std::filesystem::filesystem_error {
public:
    NotARegularFileError(const std::filesystem::path& file, bool isFolder);
};

// read found more bytes than the caller's bound (EFBIG); nothing beyond the bound was read.
class FileTooLargeError : public std::filesystem::filesystem_error {
public:
    explicit FileTooLargeError(const std::filesystem::path& file);
};

// The new file is in place, but syncing its folder failed: the write happened and cannot be taken
// back, only its survival of a power loss is in doubt.
class NotDurableError : public std::filesystem::filesystem_error {
public:
    NotDurableError(const std::filesystem::path& folder, int error);
};

} // namespace tallykeep

namespace tallykeep::AtomicFile {

// The whole file, or nothing when it (or a folder above it) does not exist. Opening never blocks;
// anything but a regular file, and a file of more than maxSize bytes, is refused.
std::optional<std::vector<std::uint8_t>> read(
    const std::filesystem::path& file, std::size_t maxSize);

// Writes a temporary file beside the target, syncs it, renames it over the target and syncs the
// folder. On failure before the rename the target is left as it was and the temporary file is
// removed; a failing sync of the folder after the rename is a NotDurableError. Temporary files left
// by an earlier writer of the same target that crashed are removed first.
void write(const std::filesystem::path& file, ByteView contents);

// Removes the file and syncs its folder; false when there was nothing to remove.
bool remove(const std::filesystem::path& file);

// Creates the folder and any missing folders above it with mode 0700; existing ones are kept.
void createFolders(const std::filesystem::path& folder);

// Whether a name in a folder is one of the temporary files write makes for the target name.
bool isTemporaryName(std::string_view name, std::string_view target);

} // namespace tallykeep::AtomicFile
