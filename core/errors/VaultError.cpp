/*
 * Builds vault errors and maps each case to the English sentence the user reads. Every
 * construction path ends in the private two-argument constructor, which has message() compose the
 * text, hands it to std::runtime_error and keeps the case and optional status beside it. The text
 * is therefore fixed at construction, and what() and errorDescription() return the same words.
 * Only the keychain case carries a status, and only its text contains a number.
 */
#include "errors/VaultError.h"

namespace tallykeep {

// Static, so it can run while the base class is being initialized, before the object has any
// members to read. The status is ignored for every case but keychain.
std::string VaultError::message(Case errorCase, std::int32_t status)
{
    switch (errorCase) {
    case Case::keychain:
        // The sign is kept: a status of -38, which randomBytes passes on when getrandom fails with
        // errno 38, reads "(Keychain -38)".
        return "The local vault couldn\u2019t be accessed (Keychain " + std::to_string(status)
            + ").";
    case Case::invalidVault:
        return "The vault is damaged or uses an unsupported format.";
    case Case::invalidVaultName:
        return "Enter a name for the vault.";
    case Case::vaultCopyUnavailable:
        return "You can copy a vault you own once it contains verification codes.";
    case Case::invalidRecoveryKey:
        return "Enter the full recovery key.";
    case Case::backupNotFound:
        return "No backup matches this recovery key.";
    case Case::backupAlreadyConnected:
        return "This backup is already connected to a vault on this device.";
    case Case::olderBackup:
        return "The server returned an older backup. Your local codes are safe.";
    case Case::signInRequired:
        return "Sign in again before syncing this vault.";
    case Case::signInUnavailable:
        return "Cloud sign-in is unavailable in this build.";
    case Case::signInFailed:
        return "Sign-in couldn\u2019t be completed. Try again.";
    case Case::wrongAccount:
        return "Sign in with the account you used to back up this vault.";
    case Case::wrongICloudAccount:
        return "Switch to the iCloud account you used for this vault.";
    case Case::deviceAccessDenied:
        return "This device doesn\u2019t have access to the cloud vault.";
    case Case::readOnlyVault:
        return "You can use codes from this vault with read-only access.";
    case Case::invalidInvite:
        return "Paste the full invitation code.";
    case Case::cloudKitInvitationNeedsRequest:
        return "Open this invitation on the device that sent the iCloud request.";
    case Case::inviteUnavailable:
        return "This invitation is no longer available for this account. Ask the owner for a new "
               "one.";
    case Case::inviteNeedsEmptyVault:
        return "Open a new, empty vault before accepting an invitation.";
    case Case::invalidRecipient:
        return "Enter the account ID from the recipient\u2019s app.";
    case Case::invalidDeviceApproval:
        return "Use the approval code for the request on this device.";
    case Case::expiredDeviceApproval:
        return "The request expired. Create a new request on the device you\u2019re adding.";
    case Case::iCloudUnavailable:
        return "Sign in to iCloud on this device and enable iCloud for Tallykeep.";
    case Case::syncUnavailable:
        return "The backup service is unavailable. Your codes still work offline.";
    case Case::syncConflict:
        return "The backup changed on another device. Try syncing again.";
    case Case::backupTooLarge:
        return "This vault exceeds the backup size limit.";
    }
    // Reached only by a value outside the enumeration, which gets the same text as invalidVault.
    // With no default label above, a compiler can point out a case that was added without a
    // message.
    return "The vault is damaged or uses an unsupported format.";
}

// The base is initialized before the members, so the text is made from the parameters, not from
// m_case or m_status. An absent status becomes 0 for the text alone, while m_status stays empty.
VaultError::VaultError(Case errorCase, std::optional<std::int32_t> status)
    : std::runtime_error(message(errorCase, status.value_or(0)))
    , m_case(errorCase)
    , m_status(status)
{
}

// A keychain error made this way still gets a status, 0, so status() is never empty for that case.
// All other cases get none.
VaultError::VaultError(Case errorCase)
    : VaultError(
        errorCase, errorCase == Case::keychain ? std::optional<std::int32_t>(0) : std::nullopt)
{
}

VaultError VaultError::keychain(std::int32_t status)
{
    // The plain integer converts to a filled optional, so even a status of 0 is stored as present.
    return VaultError(Case::keychain, status);
}

} // namespace tallykeep
