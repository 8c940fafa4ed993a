// VaultFileError: a vault file, the catalog or the data folder could not be read or written for a
// reason on this computer that the user can do something about: the disk is full, the rights are
// missing, the folder or a file in it is gone or replaced, the disk failed, a change would make a
// vault too large to open again, or a written file was not confirmed by the disk. The message
// says which vault and what to do; it never quotes a path or any content.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tallykeep {

class VaultFileError : public std::runtime_error {
public:
    enum class Case {
        // Nothing was written: the file would exceed what reading it back accepts.
        tooLarge,
        diskFull,
        accessDenied,
        // The data folder is missing, or something else stands where a folder or file should be.
        folderUnusable,
        // The file is in place, but the disk did not confirm that it is stored for good.
        notSynced,
        // Any other failure of the file system.
        diskError,
    };
    // What the failure touched.
    enum class Subject { vault, catalog, dataFolder };
    enum class Action { read, save };

    // error: the errno of a diskError, shown by its system description.
    VaultFileError(Case errorCase, Subject subject, Action action, int error = 0,
        std::optional<std::string> vaultName = std::nullopt);

    // The case an errno of the file system stands for.
    static Case caseOf(int error);
    static VaultFileError fromErrno(int error, Subject subject, Action action);

    Case errorCase() const noexcept { return m_case; }
    Subject subject() const noexcept { return m_subject; }
    Action action() const noexcept { return m_action; }
    // The same failure, told of the vault with this name. Only the vault model and the library
    // know a vault's name; the store below them knows its file.
    VaultFileError naming(const std::string& vaultName) const;

private:
    Case m_case;
    Subject m_subject;
    Action m_action;
    int m_error;
};

} // namespace tallykeep
