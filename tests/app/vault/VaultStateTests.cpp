// The vault model's read-only questions: permissions by binding, configured destinations and
// sign-in, the recovery key, and the order of the codes.
#include <gtest/gtest.h>

#include "FakeManagedVaultRemote.h"
#include "VaultTestbed.h"
#include "managed/ManagedKeyEncoding.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;

// Stores a prepared vault in a testbed, opens it with a chosen set of fake remotes, and compares
// what the opened vault reports with a table row or a fixed value. The order is write, then open:
// a vault opened before anything is written never becomes ready. What a vault permits follows from
// two inputs, the bindings in the stored data and the remotes handed to open, so the tables vary
// both. The helpers here derive stored vaults from the shared fixtures by changing a role or
// clearing codes.
LocalVault withRole(LocalVault vault, ManagedVaultRole role)
{
    if (vault.managedCloud) {
        vault.managedCloud->role = role;
    }
    if (vault.sharedCloudKit) {
        vault.sharedCloudKit->role = role;
    }
    return vault;
}

// A removed code stays in the document as an entry whose uri is empty. This vault therefore has
// two entries but no live code, which sets it apart from a document without entries.
LocalVault onlyRemovalMarkers()
{
    LocalVault vault = VaultFixtures::vaultWithCodes(2);
    for (CodeEntry& entry : vault.document.entries) {
        entry.uri.reset();
    }
    return vault;
}

// The membership flag is an input as well as an expectation: it picks the fake managed remote, and
// supportsInvitations must then return the same value. The other flags are expectations for the
// opened vault.
struct PermissionCase {
    const char* name;
    LocalVault vault;
    bool membership;
    bool canEdit;
    bool canCopy;
    bool canAcceptInvitation;
    bool canManageAccess;
    bool canApproveCloudKitDevice;
};

TEST(VaultPermissions, FollowTheBindingsOfTheVault)
{
    // Several rows come in pairs that differ in one input. The rotating managed owner loses
    // canManageAccess without a membership client but keeps editing and copying, because those two
    // do not need it. A vault of removal markers may accept an invitation with that client and not
    // without it, while the on-device vault of the first row may not even with it. Waiting for
    // approval still allows edits, whereas waiting for a share or an invitation does not.
    const PermissionCase cases[] = {
        { "on device", validVault("onDevice"), true, true, true, false, false, false },
        { "plain backup", validVault("googleCloud"), true, true, true, false, false, false },
        { "iCloud owner", validVault("cloudKit"), true, true, true, false, false, true },
        { "managed owner not created yet", validVault("managedOwnerNew"), true, true, false, false,
            false, false },
        { "managed owner rotating", validVault("managedRotation"), true, true, true, false, true,
            false },
        { "managed owner without membership", validVault("managedRotation"), false, true, true,
            false, false, false },
        { "managed editor", validVault("managedEditor"), true, true, false, false, false, false },
        { "managed reader", withRole(validVault("managedEditor"), ManagedVaultRole::reader), true,
            false, false, false, false, false },
        { "iCloud reader", validVault("participant"), true, false, false, false, false, false },
        { "iCloud editor", withRole(validVault("participant"), ManagedVaultRole::editor), true,
            true, false, false, false, false },
        { "waiting for share", validVault("pendingShare"), true, false, false, false, false,
            false },
        { "waiting for approval", validVault("pendingApproval"), true, true, false, false, false,
            false },
        { "waiting for invitation", validVault("pendingInvite"), true, false, false, false, false,
            false },
        { "only removal markers", onlyRemovalMarkers(), true, true, false, true, false, false },
        { "only removal markers without membership", onlyRemovalMarkers(), false, true, false,
            false, false, false },
    };
    for (const PermissionCase& row : cases) {
        SCOPED_TRACE(row.name);
        VaultTestbed bed;
        bed.write(row.vault);
        std::shared_ptr<ManagedVaultRemote> managed;
        if (row.membership) {
            managed = std::make_shared<FakeManagedVaultAccessRemote>();
        } else {
            managed = std::make_shared<FakeManagedVaultRemote>();
        }
        // Both destinations get a client in each row, so a refused permission comes from the
        // vault's binding or the membership client and not from a destination without a remote.
        auto vault
            = bed.open({ { VaultDestination::googleCloud, bed.remote },
                           { VaultDestination::cloudKit, std::make_shared<FakeVaultRemote>() } },
                managed);
        ASSERT_TRUE(vault->isReady());
        EXPECT_EQ(vault->supportsInvitations(), row.membership);
        EXPECT_EQ(vault->canEdit(), row.canEdit);
        EXPECT_EQ(vault->canCopy(), row.canCopy);
        EXPECT_EQ(vault->canAcceptInvitation(), row.canAcceptInvitation);
        EXPECT_EQ(vault->canManageAccess(), row.canManageAccess);
        EXPECT_EQ(vault->canApproveCloudKitDevice(), row.canApproveCloudKitDevice);
    }
}

TEST(VaultPermissions, AVaultThatFailedToLoadCannotBeCopiedOrJoined)
{
    VaultTestbed bed;
    // Nothing was written to this testbed, so the open has no vault to load. The membership client
    // is supplied so that its absence cannot be the reason for the refused invitation. canEdit
    // stays true because it does not depend on readiness; callers have to ask isReady separately.
    auto vault = bed.open({}, std::make_shared<FakeManagedVaultAccessRemote>());
    ASSERT_FALSE(vault->isReady());
    EXPECT_FALSE(vault->canCopy());
    EXPECT_FALSE(vault->canAcceptInvitation());
    EXPECT_TRUE(vault->canEdit());
}

// Being available and needing sign-in are separate answers, hence two lists. With a managed client
// on a plain backup, googleCloud is not available and yet requires sign-in.
struct DestinationCase {
    const char* name;
    LocalVault vault;
    bool snapshotClient;
    bool cloudKitClient;
    bool managedClient;
    bool signedIn;
    std::vector<VaultDestination> available;
    std::vector<VaultDestination> needSignIn;
};

TEST(VaultDestinations, AreOfferedWhenConfiguredAndNeedSignInWhenTheirRemoteNeedsAnAccount)
{
    using enum VaultDestination;
    const DestinationCase cases[] = {
        { "nothing configured", validVault("onDevice"), false, false, false, false, {}, {} },
        { "both plain clients, signed out", validVault("onDevice"), true, true, false, false,
            { googleCloud, cloudKit }, { googleCloud, cloudKit } },
        { "both plain clients, signed in", validVault("onDevice"), true, true, false, true,
            { googleCloud, cloudKit }, {} },
        { "managed client, on device", validVault("onDevice"), false, false, true, false,
            { googleCloud }, { googleCloud } },
        { "managed client on a plain backup", validVault("googleCloud"), false, false, true, false,
            {}, { googleCloud } },
        { "managed client on a managed vault", validVault("managedEditor"), false, false, true,
            true, { googleCloud }, {} },
    };
    for (const DestinationCase& row : cases) {
        SCOPED_TRACE(row.name);
        VaultTestbed bed;
        bed.write(row.vault);
        // The testbed starts signed in, so a row has to sign out explicitly. This happens before
        // the open, like the other preparations.
        if (!row.signedIn) {
            bed.identity.signOut();
        }
        // A destination without a client is left out of the map rather than stored as a null
        // pointer.
        VaultRemotes remotes;
        if (row.snapshotClient) {
            remotes[googleCloud] = bed.remote;
        }
        if (row.cloudKitClient) {
            remotes[cloudKit] = std::make_shared<FakeVaultRemote>();
        }
        std::shared_ptr<ManagedVaultRemote> managed;
        if (row.managedClient) {
            managed = std::make_shared<FakeManagedVaultAccessRemote>();
        }
        auto vault = bed.open(remotes, managed);
        // This compares the order too: googleCloud has to come before cloudKit.
        EXPECT_EQ(vault->availableDestinations(), row.available);
        // Going through the full list of destinations also checks those a row leaves out, which
        // must be neither configured nor asking for sign-in.
        for (const VaultDestination destination : allVaultDestinations) {
            const bool available
                = std::find(row.available.begin(), row.available.end(), destination)
                != row.available.end();
            const bool needsSignIn
                = std::find(row.needSignIn.begin(), row.needSignIn.end(), destination)
                != row.needSignIn.end();
            EXPECT_EQ(vault->isConfigured(destination), available) << rawValue(destination);
            EXPECT_EQ(vault->requiresSignIn(destination), needsSignIn) << rawValue(destination);
        }
    }
}

TEST(VaultDestinations, ARemoteThatNeedsNoAccountNeverAsksForSignIn)
{
    VaultTestbed bed;
    bed.write(validVault("onDevice"));
    // Signed out on purpose: with a signed-in identity the answer would be false whatever the
    // remote requires.
    bed.identity.signOut();
    bed.remote->setRequiresAccount(false);
    auto vault = bed.open();
    EXPECT_FALSE(vault->requiresSignIn(VaultDestination::googleCloud));
}

TEST(VaultRecoveryKey, IsTheSeedAsTextOrTheManagedKeyAndAbsentDuringARotation)
{
    VaultTestbed bed;
    // Replaces the stored vault and opens a new one on it, so the calls do not affect each other.
    // No remotes are passed, which shows that the key comes from local data alone.
    const auto keyOf = [&bed](const LocalVault& stored) {
        bed.write(stored);
        return bed.open({})->recoveryKey();
    };

    EXPECT_EQ(keyOf(validVault("onDevice")), std::nullopt);
    const LocalVault plain = VaultTestbed::backedUp();
    EXPECT_EQ(keyOf(plain), VaultCrypto::recoveryKey(*plain.recoverySeed));
    EXPECT_EQ(keyOf(validVault("managedRotation")), std::nullopt);

    const LocalVault managed = validVault("managedOwnerNew");
    const std::optional<std::string> managedKey = keyOf(managed);
    // Must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(managedKey);
    // The prefix takes 4 characters and the dash between the keys 1, which leaves 128 for the two
    // keys: 4 + 128 + 1 = 133.
    EXPECT_EQ(managedKey->size(), 133U);
    EXPECT_EQ(*managedKey,
        "QV2-" + VaultCrypto::recoveryKey(*ManagedKeyEncoding::decode(managed.managedCloud->id))
            + "-" + VaultCrypto::recoveryKey(*managed.recoverySeed));
}

// The number has to be a single digit. The fixed part of the id is 35 characters long and a UUID
// has 36, so 10 would give 37 characters and no valid id to dereference. Label and issuer go into
// the URI as they are, so a space must arrive percent-encoded, as in "Item%2010".
CodeEntry entry(int number, const std::string& label, const std::string& issuer)
{
    std::string text = "otpauth://totp/" + label + "?secret=JBFHX9CSUMMI2IFV";
    if (!issuer.empty()) {
        text += "&issuer=" + issuer;
    }
    const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(number);
    return CodeEntry { *Uuid::parse(id), SecureString(text) };
}

TEST(VaultCodes, SortByIssuerIgnoringCaseWithNumbersByValueAndKeepDocumentOrderOnTies)
{
    LocalVault stored;
    stored.document.entries = {
        entry(1, "beta:x", "beta"),
        entry(2, "alpha:x", "alpha"),
        entry(3, "Item%2010:x", "Item%2010"),
        entry(4, "Alpha:y", "Alpha"),
        entry(5, "Item%209:x", "Item%209"),
        entry(6, "zed", ""),
        entry(7, "Alpha:removed", "Alpha"),
    };
    // Index 6 is the entry numbered 7. Its issuer would sort it near the front, so its absence
    // from the result shows that removed codes are left out.
    stored.document.entries[6].uri.reset();
    VaultTestbed bed;
    bed.write(stored);
    auto vault = bed.open({});

    std::vector<std::string> order;
    for (const VerificationCode& code : vault->codes()) {
        // Position 35 is the last character of the id, which is the number given to entry().
        order.push_back(code.entry.id.text().substr(35));
    }
    // Codes 2 and 4 tie once case is ignored and keep their document order. Code 5 precedes 3
    // because 9 is less than 10 as a number, although "10" sorts before "9" as text.
    EXPECT_EQ(order, (std::vector<std::string> { "2", "4", "1", "5", "3", "6" }));
}

} // namespace
} // namespace tallykeep
