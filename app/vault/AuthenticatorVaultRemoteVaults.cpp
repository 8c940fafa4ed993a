// AuthenticatorVault: the entry points of managed vaults. They come with the hosted-service
// client; until then each refuses with syncUnavailable.
#include "errors/VaultError.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

// Each managed entry point here is a coroutine that fails at its first step with syncUnavailable,
// before it reads an argument or changes the vault. The error is kept in the returned task and
// surfaces where the caller awaits it.
QCoro::Task<VaultIdentityCredential> AuthenticatorVault::managedCredential(VaultOperation)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    // Control stops at the throw, but a co_return in the body is what makes this a coroutine:
    // without it the error would leave at the call itself.
    co_return VaultIdentityCredential {};
}

QCoro::Task<void> AuthenticatorVault::syncManaged(
    std::shared_ptr<ManagedVaultRemote>, VaultIdentityCredential, VaultOperation)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

QCoro::Task<void> AuthenticatorVault::checkInvitation(CancellationToken)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

QCoro::Task<void> AuthenticatorVault::restore(ManagedRecoveryKey)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

QCoro::Task<void> AuthenticatorVault::acceptInvitation(ManagedInvitation)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

} // namespace tallykeep
