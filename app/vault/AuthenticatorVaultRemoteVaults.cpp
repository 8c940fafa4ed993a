// AuthenticatorVault: the entry points of managed vaults and shared iCloud vaults. They come with
// the hosted-service and iCloud clients; until then each refuses with syncUnavailable.
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/CloudKitSharedBinding.h"
#include "errors/VaultError.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultRemote.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

QCoro::Task<VaultIdentityCredential> AuthenticatorVault::managedCredential(VaultOperation)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return VaultIdentityCredential {};
}

QCoro::Task<void> AuthenticatorVault::syncManaged(
    std::shared_ptr<ManagedVaultRemote>, VaultIdentityCredential, VaultOperation)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

QCoro::Task<void> AuthenticatorVault::syncSharedCloudKit(CloudKitSharedBinding, VaultOperation)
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

QCoro::Task<void> AuthenticatorVault::acceptCloudKitShare(CloudKitShareTicket)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

QCoro::Task<Bytes> AuthenticatorVault::cloudKitSeed(std::string)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return Bytes {};
}

} // namespace tallykeep
