// ManagedVaultMembership: the access list read from the service's reply.
#include "managed/ManagedVaultMembership.h"

#include "json/Json.h"
#include "json/SnakeCaseKeys.h"

namespace tallykeep {

namespace {

ManagedVaultMembership::Device deviceFrom(const nlohmann::json& json)
{
    // The names are in camel case because fromJson converts the whole reply before any reader
    // runs.
    return { Json::requiredText(json, "deviceId"), Json::requiredBytes(json, "publicKey"),
        Json::requiredText(json, "account"),
        managedVaultRoleFromJson(Json::requiredField(json, "role")) };
}

ManagedVaultMembership::Invite inviteFrom(const nlohmann::json& json)
{
    ManagedVaultMembership::Invite invite { Json::requiredText(json, "inviteId"),
        Json::requiredText(json, "account"),
        managedInvitationRoleFromJson(Json::requiredField(json, "role")),
        Json::requiredUInt64(json, "expiresAt"), std::nullopt };
    // The claim is the one optional part. When it is present, both its device id and public key
    // are required, so a half-filled claim fails the reply.
    if (const nlohmann::json* claim = Json::field(json, "claim")) {
        invite.claim = ManagedVaultMembership::Claim { Json::requiredText(*claim, "deviceId"),
            Json::requiredBytes(*claim, "publicKey") };
    }
    return invite;
}

// Keeps the order of the reply. An element that cannot be read throws out of the loop, so a caller
// gets the whole list or none of it.
template <class Element>
std::vector<Element> listFrom(
    const nlohmann::json& json, std::string_view key, Element (*read)(const nlohmann::json&))
{
    std::vector<Element> elements;
    for (const auto& element : Json::array(Json::requiredField(json, key))) {
        elements.push_back(read(element));
    }
    return elements;
}

} // namespace

ManagedVaultMembership ManagedVaultMembership::fromJson(const nlohmann::json& json)
{
    // Conversion comes first and covers the entire reply, so two clashing names fail it even in a
    // member that is not read below.
    const nlohmann::json converted = SnakeCaseKeys::convertedToCamelCase(Json::object(json));
    return { Json::requiredUInt64(converted, "epoch"), Json::requiredUInt64(converted, "revision"),
        listFrom(converted, "devices", deviceFrom), listFrom(converted, "invites", inviteFrom) };
}

} // namespace tallykeep
