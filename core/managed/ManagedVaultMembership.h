// ManagedVaultMembership: the access list of a managed vault as the service returns it: member
// devices and open invitations with the device that claimed each.
#pragma once

#include <cstdint>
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
        Bytes publicKey;
        std::string account;
        ManagedVaultRole role = ManagedVaultRole::reader;

        bool operator==(const Device&) const = default;
    };

    struct Claim {
        std::string deviceId;
        Bytes publicKey;

        bool operator==(const Claim&) const = default;
    };

    struct Invite {
        std::string inviteId;
        std::string account;
        ManagedInvitationRole role = ManagedInvitationRole::reader;
        // Seconds since 1970.
        std::uint64_t expiresAt = 0;
        std::optional<Claim> claim;

        bool operator==(const Invite&) const = default;
    };

    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    std::vector<Device> devices;
    std::vector<Invite> invites;

    bool operator==(const ManagedVaultMembership&) const = default;
};

} // namespace tallykeep
