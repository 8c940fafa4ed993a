// KeychainBackend: one keychain that LocalKeychain walks, answering every call with a Keychain
// Services status code so that the walk over several keychains stays the same on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t missingEntitlement = -34018;
// The keyring exists but is locked, and unlocking it would need the user.
inline constexpr std::int32_t interactionNotAllowed = -25308;
// No keyring answers, or none is set up to hold the items.
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t ioError = -36;
} // namespace KeychainStatus

// Every call names one generic-password item by service and account; the item's data is opaque.
class KeychainBackend {
public:
    using Status = std::int32_t;

    struct Match {
        Status status = KeychainStatus::itemNotFound;
        // May be absent with status success: the keychain found the item but gave no data.
        std::optional<Bytes> data;
    };

    // The data of every item of one service, by account.
    using Items = std::map<std::string, Bytes, std::less<>>;

    virtual ~KeychainBackend() = default;

    virtual Match copyData(std::string_view service, std::string_view account) = 0;
    // Every item of the service read together, for a caller about to read many: for each
    // account, the data copyData would answer at this moment. Absent when the keychain has no
    // such read or cannot vouch for an item it saw (a locked one, a keyring it could not see
    // unlocked, a failure); the caller then asks copyData item by item, which reports the
    // failure. An account it leaves out may still exist: only copyData tells "not found".
    virtual std::optional<Items> copyAll(std::string_view service)
    {
        static_cast<void>(service);
        return std::nullopt;
    }
    // Never overwrites: an existing item answers duplicateItem.
    virtual Status add(std::string_view service, std::string_view account, ByteView data) = 0;
    virtual Status update(std::string_view service, std::string_view account, ByteView data) = 0;
    virtual Status remove(std::string_view service, std::string_view account) = 0;
};

} // namespace tallykeep
