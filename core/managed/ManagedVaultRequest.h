// ManagedVaultRequest: what identifies and authenticates every call to the managed-vault
// service: the vault, this device's key pair and the account's current ID token.
#pragma once

#include <string>

#include "managed/ManagedDevice.h"

namespace tallykeep {

struct ManagedVaultRequest {
    std::string vaultID;
    ManagedDevice device;
    std::string idToken;
};

} // namespace tallykeep
