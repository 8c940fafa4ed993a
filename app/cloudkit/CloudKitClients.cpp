// CloudKitClients: the three clients share the container identifier and the cloud database, and
// nothing else.
#include "cloudkit/CloudKitClients.h"

#include "cloudkit/CloudKitOwnerAPI.h"
#include "cloudkit/CloudKitParticipantAPI.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "info/InfoDictionary.h"

namespace tallykeep {

// Checks the configured container identifier and builds the three iCloud clients from it; when a
// check fails, the result holds null pointers.
CloudKitClients CloudKitClients::configured(
    const InfoDictionary& info, std::shared_ptr<CloudKitService> cloudKit)
{
    const std::optional<std::string> identifier = info.text(InfoKey::cloudKitContainer);
    // The prefix has 7 characters, so "iCloud." alone is refused and "iCloud.a" passes.
    if (!identifier || !identifier->starts_with(containerPrefix)
        || identifier->size() <= containerPrefix.size() || !cloudKit) {
        return {};
    }
    return of(*identifier, std::move(cloudKit));
}

CloudKitClients CloudKitClients::of(
    std::string identifier, std::shared_ptr<CloudKitService> cloudKit)
{
    // No checks here: the caller vouches for both arguments. The three clients share one service.
    return CloudKitClients { std::make_shared<CloudKitVaultAPI>(identifier, cloudKit),
        { std::make_shared<CloudKitParticipantAPI>(identifier, cloudKit),
            std::make_shared<CloudKitOwnerAPI>(identifier, cloudKit) } };
}

} // namespace tallykeep
