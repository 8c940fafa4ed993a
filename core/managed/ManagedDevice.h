// ManagedDevice: this computer's key pair for one cloud account (an X25519 private key and a
// 32-byte access key), by which managed vaults and iCloud sharing know the device.
#pragma once

#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

class LocalKeychain;

struct ManagedDevice {
    // Raw X25519 private key, 32 bytes.
    Bytes privateKey;
    // Sent to the hosted service as the device's access credential; 32 bytes.
    Bytes accessKey;

    bool operator==(const ManagedDevice&) const = default;

    // The device of that account, read from the keychain or created and stored there on first
    // use. Not built yet: throws VaultError.syncUnavailable.
    static ManagedDevice loadOrCreate(LocalKeychain& keychain, std::string_view accountID);
};

} // namespace tallykeep
