// VaultError: the error of every vault, storage, sync and sharing operation. One case per
// situation the user meets, each with a fixed English message shown as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallykeep {

class VaultError : public std::runtime_error {
public:
    enum class Case {
        keychain,
        invalidVault,
        invalidVaultName,
        vaultCopyUnavailable,
        invalidRecoveryKey,
        backupNotFound,
        backupAlreadyConnected,
        olderBackup,
        signInRequired,
        signInUnavailable,
        signInFailed,
        wrongAccount,
        wrongICloudAccount,
        deviceAccessDenied,
        readOnlyVault,
        invalidInvite,
        cloudKitInvitationNeedsRequest,
        inviteUnavailable,
        inviteNeedsEmptyVault,
        invalidRecipient,
        invalidDeviceApproval,
        expiredDeviceApproval,
        iCloudUnavailable,
        syncUnavailable,
        syncConflict,
        backupTooLarge,
    };

    // Every case but keychain, which needs its status.
    explicit VaultError(Case errorCase);
    static VaultError keychain(std::int32_t status);

    Case errorCase() const noexcept { return m_case; }
    // The Keychain status of a keychain error; absent for every other case.
    std::optional<std::int32_t> status() const noexcept { return m_status; }
    // The message the screens show; the same text as what().
    std::string errorDescription() const { return what(); }

    static std::string message(Case errorCase, std::int32_t status = 0);

private:
    VaultError(Case errorCase, std::optional<std::int32_t> status);

    Case m_case;
    std::optional<std::int32_t> m_status;
};

} // namespace tallykeep
