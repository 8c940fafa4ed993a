// The owner's share state: its sealed form, the check against the signed manifest, approving
// requests with their replay guard and bounds, and revoking a member with key rotation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitLabels.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "crypto/HPKE.h"
#include "crypto/VaultCipher.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;
using Role = ManagedVaultRole;

const Bytes seed(32, 0x33);
const auto soon = ShareFixtures::secondsAfterCreation(5);

// The state after approving these requests in turn, each with its role.
CloudKitShareOwnerState approved(const std::vector<std::pair<CloudKitShareRequest, Role>>& steps)
{
    auto state = ShareFixtures::newOwnerState();
    for (const auto& [request, role] : steps) {
        state = state.approving(request, role, soon);
    }
    return state;
}

// The key a device's grant holds, opened as the participant opens it.
Bytes keyOf(const CloudKitShareOwnerState& state, const ManagedDevice& device,
    const std::string& app, const std::string& icloud)
{
    return state.manifest.key(device, app, icloud).key;
}

TEST(CloudKitShareOwnerState, SealsWithoutAbsentFieldsAndOpensOnlyForItsVault)
{
    const auto state = ShareFixtures::newOwnerState();
    const auto json = state.toJson();
    EXPECT_FALSE(json.contains("members"));
    EXPECT_FALSE(json.contains("receipts"));

    const Bytes sealed = state.seal(seed);
    const auto vaultID = ShareFixtures::vaultID();
    EXPECT_EQ(CloudKitShareOwnerState::open(sealed, seed, vaultID), state);
    EXPECT_NE(state.seal(seed), sealed);

    const auto admitted
        = approved({ { ShareFixtures::shareRequest(ShareFixtures::device(1), "app", "icloud"),
            Role::editor } });
    EXPECT_EQ(CloudKitShareOwnerState::open(admitted.seal(seed), seed, vaultID), admitted);

    EXPECT_EQ(vaultErrorOf([&] {
        CloudKitShareOwnerState::open(sealed, seed, ShareFixtures::vaultID('b'));
    }),
        Case::invalidVault);
    EXPECT_EQ(vaultErrorOf([&] { CloudKitShareOwnerState::open(sealed, Bytes(32, 1), vaultID); }),
        Case::invalidVault);
    for (const std::size_t size : { 27, 65537 }) {
        EXPECT_EQ(vaultErrorOf([&] { CloudKitShareOwnerState::open(Bytes(size), seed, vaultID); }),
            Case::invalidVault)
            << size;
    }

    // Sealed as the owner seals, with the derivation written out here.
    const auto sealPlain = [&](std::string_view plaintext) {
        Bytes context = bytesOf(CloudKitLabels::ownerState);
        context.push_back('|');
        context.insert(context.end(), vaultID.begin(), vaultID.end());
        const Bytes key = VaultCipher::deriveKey(seed, viewOf(CloudKitLabels::shareSalt), context);
        return VaultCipher::seal(viewOf(plaintext), key, context);
    };
    EXPECT_EQ(CloudKitShareOwnerState::open(sealPlain(Json::write(json)), seed, vaultID), state);
    EXPECT_THROW(CloudKitShareOwnerState::open(sealPlain("[]"), seed, vaultID), JsonDecodeError);
    auto shortKey = state;
    shortKey.key.pop_back();
    auto otherManifest = state;
    otherManifest.manifest.epoch = 0;
    for (const auto& broken : { shortKey, otherManifest }) {
        EXPECT_EQ(vaultErrorOf([&] {
            CloudKitShareOwnerState::open(sealPlain(Json::write(broken.toJson())), seed, vaultID);
        }),
            Case::invalidVault);
    }
}

TEST(CloudKitShareOwnerState, VerifyTellsAConcurrentCommitFromAMismatch)
{
    const auto state
        = approved({ { ShareFixtures::shareRequest(ShareFixtures::device(1), "app", "icloud"),
            Role::editor } });
    const auto vaultID = ShareFixtures::vaultID();
    const auto sign = [&](const CloudKitShareManifest& manifest) {
        return SignedCloudKitShareManifest::sign(manifest, state.signingKey);
    };
    EXPECT_NO_THROW(state.verify(sign(state.manifest), vaultID));

    auto ahead = state.manifest;
    ++ahead.generation;
    EXPECT_EQ(vaultErrorOf([&] { state.verify(sign(ahead), vaultID); }), Case::syncConflict);

    auto otherRequest = state.manifest;
    otherRequest.grants[0].requestID = Bytes(32, 1);
    auto otherEpoch = state.manifest;
    ++otherEpoch.epoch;
    for (const auto& manifest : { otherRequest, otherEpoch }) {
        EXPECT_EQ(vaultErrorOf([&] { state.verify(sign(manifest), vaultID); }), Case::invalidVault);
    }
    const auto foreign = SignedCloudKitShareManifest::sign(state.manifest, Bytes(32, 1));
    EXPECT_EQ(vaultErrorOf([&] { state.verify(foreign, vaultID); }), Case::invalidVault);
}

TEST(CloudKitShareOwnerState, ApprovingAdmitsARequestOnce)
{
    const auto device = ShareFixtures::device(1);
    const auto request = ShareFixtures::shareRequest(device, "app", "icloud");
    const auto start = ShareFixtures::newOwnerState();
    const auto state = start.approving(request, Role::editor, soon);

    EXPECT_EQ(state.manifest.generation, 2u);
    ASSERT_EQ(state.manifest.grants.size(), 1u);
    EXPECT_EQ(state.manifest.grants[0].requestID, request.id());
    EXPECT_EQ(keyOf(state, device, "app", "icloud"), state.key);
    EXPECT_EQ(state.approvedMembers(),
        std::vector<CloudKitShareMember>({ { "icloud", "app", Role::editor } }));
    ASSERT_TRUE(state.receipts);
    EXPECT_EQ(*state.receipts,
        std::vector<CloudKitShareReceipt>({ { request.id(), ShareFixtures::createdAt } }));

    EXPECT_EQ(
        state.approving(request, Role::editor, ShareFixtures::secondsAfterCreation(800)), state);
    EXPECT_EQ(vaultErrorOf([&] { state.approving(request, Role::reader, soon); }),
        Case::inviteUnavailable);

    auto invalid = request;
    invalid.appAccount.clear();
    struct Attempt {
        const CloudKitShareRequest& request;
        Role role;
        double age;
        std::optional<Case> result;
    };
    const std::vector<Attempt> attempts = {
        { invalid, Role::editor, 5, Case::invalidInvite },
        { request, Role::editor, 899, std::nullopt },
        { request, Role::editor, 900, Case::expiredDeviceApproval },
        { request, Role::editor, -60, std::nullopt },
        { request, Role::editor, -61, Case::expiredDeviceApproval },
        { request, Role::owner, 5, Case::deviceAccessDenied },
    };
    for (const auto& attempt : attempts) {
        const auto now = ShareFixtures::secondsAfterCreation(attempt.age);
        EXPECT_EQ(vaultErrorOf([&] { start.approving(attempt.request, attempt.role, now); }),
            attempt.result)
            << attempt.age << " " << rawValue(attempt.role);
    }
}

TEST(CloudKitShareOwnerState, AMembersDevicesShareOneRole)
{
    const auto laptop = ShareFixtures::device(1);
    const auto desktop = ShareFixtures::device(2);
    const auto first = ShareFixtures::shareRequest(laptop, "app", "icloud");
    const auto state = approved({ { first, Role::reader } });

    // A new request from a granted computer keeps its envelope and records the new request.
    const auto again = ShareFixtures::shareRequest(laptop, "app", "icloud", 1);
    const auto renewed = state.approving(again, Role::reader, soon);
    EXPECT_EQ(renewed.manifest.generation, state.manifest.generation + 1);
    EXPECT_EQ(renewed.manifest.grants[0].envelope, state.manifest.grants[0].envelope);
    EXPECT_EQ(renewed.manifest.grants[0].requestID, again.id());
    EXPECT_EQ(renewed.receipts->size(), 2u);

    // A second computer of the member gets a grant of its own, in device id order.
    const auto second = ShareFixtures::shareRequest(desktop, "app", "icloud");
    const auto both = state.approving(second, Role::reader, soon);
    ASSERT_EQ(both.manifest.grants.size(), 2u);
    EXPECT_LT(both.manifest.grants[0].deviceID, both.manifest.grants[1].deviceID);
    EXPECT_EQ(both.manifest.grants[0].identity, both.manifest.grants[1].identity);
    EXPECT_EQ(keyOf(both, desktop, "app", "icloud"), both.key);
    EXPECT_EQ(keyOf(both, laptop, "app", "icloud"), both.key);

    EXPECT_EQ(vaultErrorOf([&] { state.approving(second, Role::editor, soon); }),
        Case::deviceAccessDenied);
    const auto otherApp = ShareFixtures::shareRequest(desktop, "app2", "icloud");
    EXPECT_EQ(vaultErrorOf([&] { state.approving(otherApp, Role::reader, soon); }),
        Case::deviceAccessDenied);
    // The same computer signed in as another person.
    const auto otherPerson = ShareFixtures::shareRequest(laptop, "app2", "icloud2");
    EXPECT_EQ(vaultErrorOf([&] { state.approving(otherPerson, Role::reader, soon); }),
        Case::deviceAccessDenied);
}

TEST(CloudKitShareOwnerState, GrantsAndRecentReceiptsAreBounded)
{
    auto state = ShareFixtures::newOwnerState();
    for (std::uint8_t n = 1; n <= 63; ++n) {
        state = state.approving(ShareFixtures::shareRequest(
                                    ShareFixtures::device(n), "app", "icloud" + std::to_string(n)),
            Role::reader, soon);
    }
    const auto request64 = ShareFixtures::shareRequest(ShareFixtures::device(64), "app", "i64");
    const auto full = state.approving(request64, Role::reader, soon);
    ASSERT_EQ(full.manifest.grants.size(), 64u);
    EXPECT_TRUE(std::is_sorted(full.manifest.grants.begin(), full.manifest.grants.end(),
        [](const auto& a, const auto& b) { return a.deviceID < b.deviceID; }));
    const auto request65 = ShareFixtures::shareRequest(ShareFixtures::device(65), "app", "i65");
    EXPECT_EQ(vaultErrorOf([&] { full.approving(request65, Role::reader, soon); }),
        Case::deviceAccessDenied);

    const auto receiptsOf = [](std::size_t recent, std::size_t old) {
        std::vector<CloudKitShareReceipt> receipts;
        for (std::size_t n = 0; n < old + recent; ++n) {
            Bytes id(32, 0xEE);
            id[0] = static_cast<std::uint8_t>(n);
            id[1] = static_cast<std::uint8_t>(n >> 8);
            receipts.push_back(
                { id, n < old ? ShareFixtures::createdAt - 900 : ShareFixtures::createdAt });
        }
        return receipts;
    };
    auto busy = ShareFixtures::newOwnerState();
    busy.receipts = receiptsOf(255, 40);
    const auto accepted = busy.approving(request64, Role::reader, soon);
    EXPECT_EQ(accepted.receipts->size(), 256u);
    busy.receipts = receiptsOf(256, 0);
    EXPECT_EQ(vaultErrorOf([&] { busy.approving(request64, Role::reader, soon); }),
        Case::deviceAccessDenied);
}

TEST(CloudKitShareOwnerState, RevokingRemovesEveryGrantOfAMemberAndRotatesTheKey)
{
    const auto laptop = ShareFixtures::device(1);
    const auto desktop = ShareFixtures::device(2);
    const auto other = ShareFixtures::device(3);
    const auto state
        = approved({ { ShareFixtures::shareRequest(laptop, "alice", "icloud-a"), Role::editor },
            { ShareFixtures::shareRequest(desktop, "alice", "icloud-a"), Role::editor },
            { ShareFixtures::shareRequest(other, "bob", "icloud-b"), Role::reader } });
    ASSERT_EQ(state.manifest.grants.size(), 3u);

    const auto revoked = state.revoking("icloud-a");
    EXPECT_EQ(revoked.manifest.epoch, state.manifest.epoch + 1);
    EXPECT_EQ(revoked.manifest.generation, state.manifest.generation + 1);
    EXPECT_NE(revoked.key, state.key);
    EXPECT_EQ(revoked.signingKey, state.signingKey);
    EXPECT_EQ(revoked.receipts, state.receipts);
    EXPECT_EQ(revoked.approvedMembers(),
        std::vector<CloudKitShareMember>({ { "icloud-b", "bob", Role::reader } }));
    ASSERT_EQ(revoked.manifest.grants.size(), 1u);
    EXPECT_NE(revoked.manifest.grants[0].envelope, state.manifest.grants[2].envelope);
    EXPECT_EQ(keyOf(revoked, other, "bob", "icloud-b"), revoked.key);
    EXPECT_EQ(vaultErrorOf([&] { keyOf(revoked, laptop, "alice", "icloud-a"); }),
        Case::deviceAccessDenied);
    EXPECT_NO_THROW(revoked.manifest.validate(ShareFixtures::vaultID()));

    const auto last = revoked.revoking("icloud-b");
    EXPECT_TRUE(last.manifest.grants.empty());
    ASSERT_TRUE(last.members);
    EXPECT_TRUE(last.members->empty());

    EXPECT_EQ(vaultErrorOf([&] { state.revoking("icloud-c"); }), Case::deviceAccessDenied);
    EXPECT_EQ(vaultErrorOf([&] { last.revoking("icloud-b"); }), Case::deviceAccessDenied);
    EXPECT_EQ(vaultErrorOf([&] { ShareFixtures::newOwnerState().revoking("icloud-a"); }),
        Case::deviceAccessDenied);
}

TEST(CloudKitShareOwnerState, MembersAreListedByAppAccount)
{
    auto state = ShareFixtures::newOwnerState();
    EXPECT_TRUE(state.approvedMembers().empty());
    state.members.emplace();
    state.members->insert_or_assign(
        "a-icloud", CloudKitShareMember { "a-icloud", "zed", Role::reader });
    state.members->insert_or_assign(
        "z-icloud", CloudKitShareMember { "z-icloud", "Zed", Role::editor });
    state.members->insert_or_assign(
        "m-icloud", CloudKitShareMember { "m-icloud", "amy", Role::reader });
    std::vector<std::string> order;
    for (const auto& member : state.approvedMembers()) {
        order.push_back(member.appAccount);
    }
    EXPECT_EQ(order, std::vector<std::string>({ "Zed", "amy", "zed" }));
}

} // namespace
} // namespace tallykeep
