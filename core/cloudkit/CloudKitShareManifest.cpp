// Manifest validation and JSON.
#include "cloudkit/CloudKitShareManifest.h"

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>

#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Called with at most 64 grants, so sorting views on the stack finds a repeat without allocating.
// The owner writes the grants in ascending order of device id, and ids in strictly ascending
// order repeat none, so that is seen first in one pass.
bool hasRepeatedDeviceID(const std::vector<CloudKitShareGrant>& grants)
{
    // The array below has room for exactly maximumGrants views, so a longer list has to leave
    // here, before the transform would write past its end. Reporting it as a repeat makes
    // validate() refuse it.
    if (grants.size() > CloudKitShareManifest::maximumGrants) {
        return true;
    }
    const auto ascending = [](const CloudKitShareGrant& earlier, const CloudKitShareGrant& later) {
        return earlier.deviceID < later.deviceID;
    };
    // This looks for the first neighbours that are not strictly ascending, so equal ids count as a
    // find too. Ids a, b, c end here without a sort; a, c, b and a, b, b both go on to the sort
    // below, which tells them apart.
    if (std::adjacent_find(grants.begin(), grants.end(), std::not_fn(ascending)) == grants.end()) {
        return false;
    }
    std::array<std::string_view, CloudKitShareManifest::maximumGrants> ids;
    std::transform(grants.begin(), grants.end(), ids.begin(),
        [](const CloudKitShareGrant& grant) { return std::string_view(grant.deviceID); });
    // Just the first grants.size() slots are filled. Sorting the whole array would bring in the
    // unused empty views, which equal each other and would be reported as a repeat.
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(grants.size());
    std::sort(ids.begin(), end);
    return std::adjacent_find(ids.begin(), end) != end;
}

} // namespace

void CloudKitShareManifest::validate(std::string_view expectedVaultID) const
{
    // One digester serves every grant. The tests stop at the first failure, so the counters and
    // the list size are settled before the work that grows with the grants. Requiring generation
    // >= epoch fits the transitions of the owner state: an approval raises the generation alone
    // and a revocation raises both, so epoch 3 with generation 2 cannot come from them.
    SHA256::Digester digester;
    const bool valid = vaultID == expectedVaultID && epoch > 0 && epoch <= maximumCounter
        && generation >= epoch && generation <= maximumCounter && grants.size() <= maximumGrants
        && !hasRepeatedDeviceID(grants)
        && std::all_of(grants.begin(), grants.end(),
            [&](const CloudKitShareGrant& grant) { return grant.isValid(digester); });
    if (!valid) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

CloudKitShareManifest::GrantedKey CloudKitShareManifest::key(const ManagedDevice& device,
    const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID,
    const std::optional<Bytes>& requestID) const
{
    const Bytes publicKey = device.publicKey();
    const std::string deviceID = ManagedDevice::deviceID(publicKey);
    const Bytes identity = CloudKitShareGrant::identityDigest(uid, providerAccountID);
    // A grant of this device under another person's identity is not this account's.
    const auto grant = std::find_if(grants.begin(), grants.end(), [&](const auto& candidate) {
        return candidate.deviceID == deviceID && candidate.identity == identity;
    });
    if (grant == grants.end()) {
        throw VaultError(VaultError::Case::deviceAccessDenied);
    }
    // A grant that carries no request id differs from any given one and is refused as well.
    // Approving a newer request of the same device overwrites the id, after which the older
    // request id fails here.
    if (requestID && grant->requestID != requestID) {
        throw VaultError(VaultError::Case::inviteUnavailable);
    }
    // The vault id, epoch and purpose must be those the owner state passed when it sealed the
    // envelope.
    return { device.open(grant->envelope, vaultID, epoch,
                 ManagedDevice::KeyPurpose::cloudKitShareDevice, publicKey),
        grant->role };
}

nlohmann::json CloudKitShareManifest::toJson() const
{
    // Starting from an explicit array makes a manifest without grants write [] rather than null,
    // which the reader would not take as a list.
    auto list = nlohmann::json::array();
    for (const auto& grant : grants) {
        list.push_back(grant.toJson());
    }
    return {
        { "vaultID", vaultID },
        { "epoch", epoch },
        { "generation", generation },
        { "grants", std::move(list) },
    };
}

CloudKitShareManifest CloudKitShareManifest::fromJson(const nlohmann::json& json)
{
    CloudKitShareManifest manifest {
        .vaultID = Json::requiredText(json, "vaultID"),
        .epoch = Json::requiredUInt64(json, "epoch"),
        .generation = Json::requiredUInt64(json, "generation"),
        .grants = {},
    };
    const auto& list = Json::array(Json::requiredField(json, "grants"));
    manifest.grants.reserve(list.size());
    for (const auto& grant : list) {
        manifest.grants.push_back(CloudKitShareGrant::fromJson(grant));
    }
    return manifest;
}

CloudKitShareManifest CloudKitShareManifest::read(std::string_view json)
{
    const JsonReader::Document document(json);
    // The values are collected first and converted after the whole object has been seen, so a
    // replaced member is not converted: epoch "x" followed by epoch 3 reads as 3, while epoch 3
    // followed by null counts as absent and throws. Unknown keys are ignored.
    std::optional<JsonReader::Value> vaultID, epoch, generation, grants;
    document.root().members([&](std::string_view key, JsonReader::Value member) {
        // A null member is an absent one, and a repeated member replaces the earlier one.
        const auto present = member.isNull() ? std::nullopt : std::optional(member);
        if (key == "vaultID") {
            vaultID = present;
        } else if (key == "epoch") {
            epoch = present;
        } else if (key == "generation") {
            generation = present;
        } else if (key == "grants") {
            grants = present;
        }
    });
    if (!vaultID || !epoch || !generation || !grants) {
        throw JsonDecodeError();
    }
    CloudKitShareManifest manifest {
        .vaultID = vaultID->text(),
        .epoch = epoch->uint64(),
        .generation = generation->uint64(),
        .grants = {},
    };
    // The elements are walked twice, first to count them, so that the vector is allocated once at
    // its final size.
    std::size_t count = 0;
    grants->elements([&](JsonReader::Value) { ++count; });
    manifest.grants.reserve(count);
    grants->elements([&](JsonReader::Value grant) {
        manifest.grants.push_back(CloudKitShareGrant::read(grant));
    });
    return manifest;
}

} // namespace tallykeep
