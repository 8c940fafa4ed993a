// CloudKitClients: the iCloud client of one container in each of its roles, behind the port its
// caller sees: the snapshot remote of the destination "cloudKit" (a vault's own sync and backup,
// also the owner's once the vault is shared), a participant's side of a shared vault, and the
// owner's side. The application builds them once at start-up, none with a seed. Without iCloud
// every one is null.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tallykeep {

class CloudKitOwnerRemote;
class CloudKitParticipantRemote;
class CloudKitService;
class InfoDictionary;
class VaultRemote;

// What a vault needs of iCloud besides its snapshot remote: the two sides of sharing.
struct CloudKitShareClients {
    std::shared_ptr<CloudKitParticipantRemote> participant;
    std::shared_ptr<CloudKitOwnerRemote> owner;
};

struct CloudKitClients {
    static constexpr std::string_view containerPrefix = "iCloud.";

    std::shared_ptr<VaultRemote> vault;
    CloudKitShareClients shares;

    // The clients of the container named by "VaultCloudKitContainer"; none when the value is
    // missing, not text, or not "iCloud." followed by at least one character, or without a
    // cloud database.
    static CloudKitClients configured(
        const InfoDictionary& info, std::shared_ptr<CloudKitService> cloudKit);
    // The clients of that container in that cloud database.
    static CloudKitClients of(std::string identifier, std::shared_ptr<CloudKitService> cloudKit);
};

} // namespace tallykeep
