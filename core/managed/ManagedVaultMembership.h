// ManagedVaultMembership: the access list of a managed vault as the service returns it: member
// devices and open invitations with the device that claimed each. Read only, never written.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {

struct ManagedVaultMembership {
    struct Device {
        std::string deviceId;
        // Raw X25519 public key.
        Bytes publicKey;
        // The cloud account the device belongs to.
        std::string account;
        ManagedVaultRole role = ManagedVaultRole::reader;

        bool operator==(const Device&) const = default;
    };

    struct Claim {
        // As the claiming device announced it.
        std::string deviceId;
        Bytes publicKey;

        bool operator==(const Claim&) const = default;
    };

    struct Invite {
        std::string inviteId;
        // The account invited; the owner's own for ownerDevice.
        std::string account;
        ManagedInvitationRole role = ManagedInvitationRole::reader;
        // Seconds since 1970.
        std::uint64_t expiresAt = 0;
        // Absent until a device claims the invitation.
        std::optional<Claim> claim;

        bool operator==(const Invite&) const = default;
    };

    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    // In the service's order.
    std::vector<Device> devices;
    std::vector<Invite> invites;

    bool operator==(const ManagedVaultMembership&) const = default;

    // The service's reply: members named in snake_case (or already in camel case), every one
    // required but "claim", which may be absent or null; byte fields padded standard Base64.
    // Throws JsonDecodeError.
    static ManagedVaultMembership fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
