// The messages of file-system failures. Each names what was hit in the user's terms (a vault by
// its name, the list of vaults, the data folder), never by a path, and ends with what to do.
#include "storage/VaultFileError.h"

#include <cerrno>
#include <system_error>

namespace tallykeep {

namespace {

// Turns a failure into the text the user reads. fromErrno picks the case through caseOf, the
// constructor has message build the whole text, and message joins leadIn or subjectText with the
// advice for that case. The text is fixed at construction and the vault's name is kept nowhere
// else, so naming builds a new error from the stored case, subject, action and errno.
std::string subjectText(VaultFileError::Subject subject, const std::optional<std::string>& name)
{
    switch (subject) {
    case VaultFileError::Subject::vault:
        return name ? "The vault \u201C" + *name + "\u201D" : std::string("This vault");
    case VaultFileError::Subject::catalog:
        return "The list of your vaults";
    case VaultFileError::Subject::dataFolder:
        return "Tallykeep\u2019s data folder";
    }
    return "This vault";
}

std::string leadIn(VaultFileError::Subject subject, VaultFileError::Action action,
    const std::optional<std::string>& name)
{
    // The action is ignored here: a failed save in the data folder also reads as a folder that
    // couldn't be opened.
    if (subject == VaultFileError::Subject::dataFolder) {
        return "Tallykeep couldn\u2019t open its data folder";
    }
    return subjectText(subject, name) + " couldn\u2019t be "
        + (action == VaultFileError::Action::read ? "opened" : "saved");
}

std::string message(VaultFileError::Case errorCase, VaultFileError::Subject subject,
    VaultFileError::Action action, int error, const std::optional<std::string>& name)
{
    using Case = VaultFileError::Case;
    switch (errorCase) {
    // Starts from subjectText because leadIn's "couldn't be saved" would not fit this sentence.
    // The advice differs by what makes the file grow: names in the catalog, codes in a vault.
    case Case::tooLarge:
        return subjectText(subject, name)
            + " can\u2019t take this change: it would grow too large to open again, so nothing "
              "was saved. "
            + (subject == VaultFileError::Subject::catalog
                    ? "Choose a shorter name."
                    : "Import the codes in smaller parts, or into another vault.");
    case Case::notSynced:
        return subjectText(subject, name)
            + " was saved, but the disk didn\u2019t confirm that it is stored for good, so the "
              "change may be lost if the computer loses power. Check the disk.";
    case Case::diskFull:
        return leadIn(subject, action, name)
            + " because the disk is full. Free some disk space, then try again.";
    case Case::accessDenied:
        return leadIn(subject, action, name)
            + " because Tallykeep isn\u2019t allowed to use its data folder. Make sure the folder "
              "and the files in it belong to you and can be written, then try again.";
    case Case::folderUnusable:
        return leadIn(subject, action, name)
            + " because the data folder is missing, or something else stands where one of its "
              "folders or files should be. Check the data folder, then try again.";
    case Case::diskError:
        // The one case that shows the errno, since the case alone says little about the cause.
        return leadIn(subject, action, name) + " because the disk reported an error ("
            + std::generic_category().message(error) + "). Check the disk, then try again.";
    }
    // Reached only by a value outside the enumerators; the sentence then ends without a reason.
    return leadIn(subject, action, name) + ".";
}

} // namespace

VaultFileError::VaultFileError(
    Case errorCase, Subject subject, Action action, int error, std::optional<std::string> vaultName)
    : std::runtime_error(message(errorCase, subject, action, error, vaultName))
    , m_case(errorCase)
    , m_subject(subject)
    , m_action(action)
    , m_error(error)
{
}

VaultFileError::Case VaultFileError::caseOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Case::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return Case::accessDenied;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EEXIST:
    case ENOTEMPTY:
        return Case::folderUnusable;
    // An errno not listed above, such as EIO, lands here.
    default:
        return Case::diskError;
    }
}

// Gives neither tooLarge nor notSynced, which caseOf has no errno for; code that meets those
// constructs the error itself.
VaultFileError VaultFileError::fromErrno(int error, Subject subject, Action action)
{
    return VaultFileError(caseOf(error), subject, action, error);
}

// With "Personal", a full disk on save changes from "This vault couldn't be saved because" to "The
// vault “Personal” couldn't be saved because". Other subjects have no vault name to show and come
// back unchanged.
VaultFileError VaultFileError::naming(const std::string& vaultName) const
{
    if (m_subject != Subject::vault) {
        return *this;
    }
    return VaultFileError(m_case, m_subject, m_action, m_error, vaultName);
}

} // namespace tallykeep
