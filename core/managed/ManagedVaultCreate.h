// ManagedVaultCreate: the body that creates a managed vault on the service with this device as
// its owner and the first snapshot.
#pragma once

#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedVaultCreate {
    Bytes publicKey;
    Bytes deviceEnvelope;
    std::string recoveryProof;
    Bytes recoveryEnvelope;
    Bytes ciphertext;
};

} // namespace tallykeep
