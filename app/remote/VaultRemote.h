// VaultRemote: a plain snapshot backend (the hosted snapshot interface, the user's private iCloud
// database). The vault engine drives it from the main thread: fetch the latest snapshot, save the
// next one only on top of the revision it read. Its calls resume on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/Bytes.h"
#include "remote/VaultRemoteAccess.h"
#include "remote/VaultSnapshot.h"
#include "vault/VaultDestination.h"

namespace tallykeep {

class VaultRemote {
public:
    virtual ~VaultRemote() = default;

    // Calls need the signed-in cloud account; without a session the destination needs sign-in.
    virtual bool requiresAccount() const = 0;
    // The backend's own account id, or none; the engine pins a vault to it.
    virtual QCoro::Task<std::optional<std::string>> providerAccountID() = 0;
    // The latest snapshot, or none when the backend holds none. token is the destination's
    // access token derived from the vault's seed.
    virtual QCoro::Task<std::optional<VaultSnapshot>> fetch(
        std::string token, VaultRemoteAccess access)
        = 0;
    // Stores the ciphertext as revision expected + 1 only when the backend's revision is
    // expected (0: none yet) and returns the new revision; another revision stored first is
    // VaultError.syncConflict.
    virtual QCoro::Task<std::uint64_t> save(
        Bytes ciphertext, std::uint64_t expected, std::string token, VaultRemoteAccess access)
        = 0;

    // A backend that needs the owner's seed for its own sealing (the iCloud client, once the
    // vault is shared) answers a copy of itself carrying it; every other backend answers none and
    // is used as it is.
    virtual std::shared_ptr<VaultRemote> withOwnerSeed(ByteView seed) const
    {
        static_cast<void>(seed);
        return nullptr;
    }
};

// The configured plain backends by destination; never an entry for onDevice.
using VaultRemotes = std::map<VaultDestination, std::shared_ptr<VaultRemote>>;

} // namespace tallykeep
