// The access list read from the service's snake_case reply, and the revocation body written in
// its member names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "managed/ManagedVaultMembership.h"
#include "managed/ManagedVaultRotation.h"
#include "json/Json.h"
#include "json/SnakeCaseKeys.h"

namespace tallykeep {
namespace {

// "+/8=" on the wire: 0xFB 0xFF.
const std::string keyText = "+/8=";
const Bytes keyBytes { 0xFB, 0xFF };

// Wraps the fragments in a reply with epoch 3 and revision 12. Each argument is the inside of a
// JSON array, so several objects need commas between them and an empty string gives an empty
// array.
std::string reply(const std::string& device, const std::string& invites)
{
    return R"({"epoch":3,"revision":12,"devices":[)" + device + R"(],"invites":[)" + invites + "]}";
}

const std::string ownerDevice
    = R"({"device_id":"D1","public_key":"+/8=","account":"owner-account","role":"owner"})";
const std::string claimedInvite = R"({"invite_id":"I1","account":"friend","role":"editor",)"
                                  R"("expires_at":1700000000,)"
                                  R"("claim":{"device_id":"D2","public_key":"+/8="}})";
const std::string openInvite
    = R"({"invite_id":"I2","account":"owner-account","role":"owner_device","expires_at":0})";
// An explicit null claim must read the same as the absent claim in openInvite: no claim.
const std::string nullClaimInvite
    = R"({"invite_id":"I3","account":"x","role":"reader","expires_at":1,"claim":null})";

TEST(ManagedVaultMembership, ReadsTheServicesReply)
{
    const auto membership = Json::decode<ManagedVaultMembership>(
        reply(ownerDevice, claimedInvite + "," + openInvite + "," + nullClaimInvite));
    // The first two numbers are the epoch and the revision. They differ so that swapping them
    // would show.
    const ManagedVaultMembership expected { 3, 12,
        { { "D1", keyBytes, "owner-account", ManagedVaultRole::owner } },
        {
            { "I1", "friend", ManagedInvitationRole::editor, 1700000000,
                ManagedVaultMembership::Claim { "D2", keyBytes } },
            { "I2", "owner-account", ManagedInvitationRole::ownerDevice, 0, std::nullopt },
            { "I3", "x", ManagedInvitationRole::reader, 1, std::nullopt },
        } };
    EXPECT_EQ(membership, expected);

    // Names already in camel case read the same, as the service's other clients read them.
    const auto camel = Json::decode<ManagedVaultMembership>(
        reply(R"({"deviceId":"D1","publicKey":"+/8=","account":"owner-account","role":"owner"})",
            claimedInvite + "," + openInvite + "," + nullClaimInvite));
    EXPECT_EQ(camel, expected);
    // Empty lists are valid; what the next test refuses is a list that is missing or not an array.
    EXPECT_EQ(Json::decode<ManagedVaultMembership>(reply("", "")).devices.size(), 0U);
}

TEST(ManagedVaultMembership, RefusesRepliesOfAnotherShape)
{
    // Each text fails for its own reason: a missing member, a negative or quoted epoch, an object
    // where an array belongs, a role from the other role set, unpadded Base64, a fractional
    // expiry, or a claim that is no object or lacks its key. The entry with both "device_id" and
    // "deviceId" fails because the two names convert to the same one.
    const std::vector<std::string> refused {
        R"({"revision":12,"devices":[],"invites":[]})",
        R"({"epoch":3,"revision":12,"devices":[]})",
        R"({"epoch":-1,"revision":12,"devices":[],"invites":[]})",
        R"({"epoch":"3","revision":12,"devices":[],"invites":[]})",
        R"({"epoch":3,"revision":12,"devices":{},"invites":[]})",
        R"([])",
        reply(R"({"device_id":"D1","public_key":"+/8=","account":"a","role":"owner_device"})", ""),
        reply(R"({"device_id":"D1","public_key":"+/8","account":"a","role":"owner"})", ""),
        reply(R"({"device_id":"D1","public_key":"+/8=","role":"owner"})", ""),
        reply(R"({"device_id":"D1","deviceId":"D1","public_key":"+/8=","account":"a",)"
              R"("role":"owner"})",
            ""),
        reply("", R"({"invite_id":"I","account":"a","role":"owner","expires_at":1})"),
        reply("", R"({"invite_id":"I","account":"a","role":"reader","expires_at":1.5})"),
        reply("", R"({"invite_id":"I","account":"a","role":"reader","expires_at":1,"claim":5})"),
        reply("",
            R"({"invite_id":"I","account":"a","role":"reader","expires_at":1,)"
            R"("claim":{"device_id":"D2"}})"),
    };
    for (const std::string& text : refused) {
        EXPECT_THROW(Json::decode<ManagedVaultMembership>(text), JsonDecodeError) << text;
    }
}

TEST(SnakeCaseKeys, ConvertsAsTheServicesClientsDo)
{
    // Words between underscores are joined, the first in lower case and the rest capitalised, so
    // "DEVICE_ID" gives "deviceId". Empty words vanish, as in "a__b". Leading and trailing
    // underscores stay in place, and a name without inner underscores is left as it is, which is
    // why "Epoch" keeps its capital.
    const std::vector<std::pair<std::string, std::string>> names {
        { "device_id", "deviceId" },
        { "expires_at", "expiresAt" },
        { "device_envelope", "deviceEnvelope" },
        { "deviceEnvelope", "deviceEnvelope" },
        { "DEVICE_ID", "deviceId" },
        { "epoch", "epoch" },
        { "Epoch", "Epoch" },
        { "a__b", "aB" },
        { "_private", "_private" },
        { "_device_id_", "_deviceId_" },
        { "___", "___" },
        { "", "" },
    };
    for (const auto& [name, converted] : names) {
        EXPECT_EQ(SnakeCaseKeys::camelCase(name), converted) << name;
    }
}

TEST(ManagedVaultRotation, WritesTheServicesNamesAndTheMapKeysVerbatim)
{
    // The target's kind decides the member that carries the id, "device_id" or "account". The
    // writer sorts members by name and escapes "/" as "\/", so the expected text has to do both.
    EXPECT_EQ(
        Json::write(
            ManagedRevocationTarget { ManagedRevocationTarget::Kind::device, "D/1" }.toJson()),
        R"({"device_id":"D\/1","kind":"device"})");
    EXPECT_EQ(
        Json::write(
            ManagedRevocationTarget { ManagedRevocationTarget::Kind::account, "acct" }.toJson()),
        R"({"account":"acct","kind":"account"})");

    // One envelope is filed under the key "device_id" on purpose. Map keys are device ids, not
    // member names, so they must come out unchanged even when they look like a name that could be
    // converted.
    const ManagedVaultRotation rotation {
        { ManagedRevocationTarget::Kind::account, "friend" },
        12,
        3,
        keyBytes,
        { { "Ab-_Cd", keyBytes }, { "device_id", Bytes { 0x00 } } },
        Bytes { 0x01, 0x02 },
        "proof-_text",
    };
    // Comparing the whole text also pins the "action" member, which is not among the values given
    // above. Byte fields become padded standard Base64, such as 0x01 0x02 as "AQI=", while the
    // proof is already text and is written as it stands.
    EXPECT_EQ(Json::write(rotation.toJson()),
        R"({"action":"revoke","ciphertext":"+\/8=","device_envelopes":{"Ab-_Cd":"+\/8=",)"
        R"("device_id":"AA=="},"epoch":3,"recovery_envelope":"AQI=","recovery_proof":"proof-_text",)"
        R"("revision":12,"target":{"account":"friend","kind":"account"}})");
}

} // namespace
} // namespace tallykeep
