// AuthenticatorVault: the entry points of shared iCloud vaults. They come with the iCloud
// operations; until then each refuses with syncUnavailable.
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/CloudKitSharedBinding.h"
#include "errors/VaultError.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

QCoro::Task<void> AuthenticatorVault::syncSharedCloudKit(CloudKitSharedBinding, VaultOperation)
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
