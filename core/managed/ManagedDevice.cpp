// ManagedDevice: the key pair comes with the hosted-service client.
#include "managed/ManagedDevice.h"

#include "errors/VaultError.h"

namespace tallykeep {

ManagedDevice ManagedDevice::loadOrCreate(LocalKeychain& keychain, std::string_view accountID)
{
    static_cast<void>(keychain);
    static_cast<void>(accountID);
    throw VaultError(VaultError::Case::syncUnavailable);
}

} // namespace tallykeep
