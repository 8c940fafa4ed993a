// The owner's share operations against replies the real cloud database never gives on its own:
// a prepared vault whose owner record is gone, a manifest without its share, a share record that
// is not this vault's private share, atomic saves whose refusals come in any order, and the
// participant edits of an approval.
#include <gtest/gtest.h>

#include "CloudKitErrorCode.h"
#include "FakeCloudKit.h"
#include "TaskRunner.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "cloudkit/CloudKitOwnerAPI.h"
#include "errors/VaultError.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {
namespace {

using VaultCase = VaultError::Case;
using Code = CloudKitError::Code;
using Results = FakeCloudKit::RecordResults;

// The fixture gives these same bytes to the owner client, so the token derived below belongs to a
// vault which that client owns. Objects at namespace scope are initialised in the order they are
// defined, so the seed has to stay above the token.
const Bytes seed(32, 0x5a);
const std::string token = VaultCrypto(seed, VaultDestination::cloudKit).token();
const VaultRemoteAccess access { "account-a", {}, "_alice" };
const std::string shareURL = "https://www.icloud.com/share/0123456789abcdef";

CloudKitRecordID snapshotID()
{
    return { "snapshot", CloudKitRecords::zoneID(token, access) };
}

// Revision 1 appears twice, as the stored field and as the number the document is sealed under, so
// change both together. There is no manifest and no share reference yet; a test that needs a
// prepared vault adds them.
CloudKitRecord snapshotRecord()
{
    CloudKitRecord record = CloudKitRecord::make("AuthenticatorVaultSnapshot", snapshotID());
    record.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 1 }));
    record.fields.insert_or_assign("ciphertext",
        CloudKitValue(VaultCrypto(seed, VaultDestination::cloudKit)
                          .seal(VaultFixtures::vaultWithCodes(1).document, 1)));
    return record;
}

// Builds the share that privateShare accepts for this root: it has a URL and lists the owner as a
// participant. The damage test starts from it and breaks one property at a time.
CloudKitRecord shareOf(const CloudKitRecord& root)
{
    CloudKitRecord share = CloudKitRecord::makeShare(root);
    share.share->url = shareURL;
    share.share->participants.push_back(
        { "_alice", CloudKitShareRole::owner, CloudKitSharePermission::readWrite, {} });
    return share;
}

class CloudKitShareOperations : public ::testing::Test {
protected:
    // Runs the whole preparation and hands its exception back as a value, so a test can tell a
    // VaultError from a CloudKitError.
    std::exception_ptr preparing()
    {
        return TaskRunner::failureOf(owner.preparePrivateShare(token, access));
    }

    // The fake must be declared before the owner client, because members are initialised in
    // declaration order and the client takes the pointer.
    std::shared_ptr<FakeCloudKit> fake = std::make_shared<FakeCloudKit>();
    CloudKitOwnerAPI owner { "iCloud.io.example.tests", fake, seed };
};

TEST_F(CloudKitShareOperations, APreparedVaultWithoutItsOwnerRecordReportsTheMissingRecord)
{
    CloudKitRecord snapshot = snapshotRecord();
    const CloudKitRecord share = shareOf(snapshot);
    // The share is built first because its record ID is needed here; the reference and the
    // manifest together make the vault look prepared.
    snapshot.shareReference = share.recordID;
    snapshot.fields.insert_or_assign("shareManifestV1", CloudKitValue(Bytes { '{', '}' }));
    fake->put(snapshot);
    fake->put(share);

    // The database's own error comes through, not a VaultError, and the empty manifest object is
    // not what the call reports.
    EXPECT_EQ(cloudKitCode(preparing()), Code::unknownItem);
    EXPECT_EQ(fake->saves, 0);
}

TEST_F(CloudKitShareOperations, AManifestWithoutItsShareOrAShareOfAnotherKindIsDamage)
{
    // This snapshot has a manifest but no shareReference, a state the call must report as damage
    // and not repair by saving a new share.
    CloudKitRecord orphan = snapshotRecord();
    orphan.fields.insert_or_assign("shareManifestV1", CloudKitValue(Bytes { '{', '}' }));
    fake->put(orphan);
    EXPECT_EQ(vaultErrorCase(preparing()), VaultCase::invalidVault);

    const CloudKitRecord root = snapshotRecord();
    // Only the zone of this ID is used, to move a share out of the vault's own zone.
    const CloudKitRecordID elsewhere { "snapshot",
        CloudKitZoneID { "vault-other", std::string(CloudKitZoneID::currentUserDefaultName) } };
    const std::vector<std::function<void(CloudKitRecord&)>> spoilers = {
        [](CloudKitRecord& share) { share.share.reset(); },
        [](CloudKitRecord& share) {
            share.share->publicPermission = CloudKitSharePermission::readOnly;
        },
        [](CloudKitRecord& share) { share.share->url.reset(); },
        [&elsewhere](CloudKitRecord& share) { share.recordID.zoneID = elsewhere.zoneID; },
        [](CloudKitRecord& share) {
            share.recordID.recordName = std::string(CloudKitRecord::zoneWideShareName);
        },
    };
    // Each round starts from a fresh share so that the changes don't add up. Accepting it before
    // the change proves that the single change causes the refusal.
    for (std::size_t index = 0; index < spoilers.size(); ++index) {
        SCOPED_TRACE(index);
        CloudKitRecord share = shareOf(root);
        EXPECT_NO_THROW(CloudKitOwnerAPI::privateShare(share, root.recordID));
        spoilers[index](share);
        EXPECT_THROW(CloudKitOwnerAPI::privateShare(share, root.recordID), VaultError);
    }
    EXPECT_EQ(fake->saves, 0);
}

TEST_F(CloudKitShareOperations, TheFirstSaveOfTheShareRetriesALostRaceWhereverItIsReported)
{
    // Without a manifest the vault counts as not yet shared, so the call goes on to the first save
    // of the share.
    fake->put(snapshotRecord());
    // The snapshot and owner record only report that the batch failed; the share lost the race.
    fake->reply = [](const std::vector<CloudKitRecord>& saving) {
        Results results;
        for (const CloudKitRecord& record : saving) {
            results.insert_or_assign(record.recordID, CloudKitError(Code::batchRequestFailed));
        }
        // The share is the last record of the batch, so this replaces the result the loop gave it.
        // If the batch order changed, the lost race would be reported under another record.
        results.insert_or_assign(saving.back().recordID, CloudKitError(Code::serverRecordChanged));
        return results;
    };
    EXPECT_EQ(vaultErrorCase(preparing()), VaultCase::syncConflict);
    // A lost race is tried again up to three saves in all, and only then becomes a sync conflict.
    EXPECT_EQ(fake->saves, 3);

    // With no reply function and saveError set, the save fails as a whole instead of record by
    // record. The counter goes back to zero so that the 3 below counts this call alone.
    fake->reply = {};
    fake->saves = 0;
    fake->saveError = CloudKitError(Code::alreadyShared);
    EXPECT_EQ(vaultErrorCase(preparing()), VaultCase::syncConflict);
    EXPECT_EQ(fake->saves, 3);

    // Any other refusal ends the call at once, unchanged.
    fake->saveError.reset();
    fake->saves = 0;
    fake->reply = [](const std::vector<CloudKitRecord>& saving) {
        Results results;
        for (const CloudKitRecord& record : saving) {
            results.insert_or_assign(record.recordID, CloudKitError(Code::batchRequestFailed));
        }
        results.insert_or_assign(saving.back().recordID, CloudKitError(Code::limitExceeded));
        return results;
    };
    // The share's own error is reported although the other records only say that the batch failed.
    EXPECT_EQ(cloudKitCode(preparing()), Code::limitExceeded);
    EXPECT_EQ(fake->saves, 1);
}

TEST_F(CloudKitShareOperations, AnApprovalChangesAParticipantOnlyWhenItsPermissionDiffers)
{
    const auto container = fake->container("iCloud.io.example.tests");
    CloudKitRecord share = shareOf(snapshotRecord());
    // The record is taken by value, so every call works on its own copy and share keeps only the
    // owner. The result is empty when there is nothing to save.
    const auto update
        = [&container](CloudKitRecord record, const std::string& account, ManagedVaultRole role) {
              return TaskRunner::valueOf(
                  CloudKitOwnerAPI::updateParticipant(account, role, std::move(record), container));
          };

    // A new participant is looked up and added with the role's permission.
    const auto added = update(share, "_bob", ManagedVaultRole::reader);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->share->participants.back().userRecordName, "_bob");
    EXPECT_EQ(added->share->participants.back().permission, CloudKitSharePermission::readOnly);
    // The entry already has read-only permission, so no changed record comes back and the caller
    // has nothing to write.
    EXPECT_EQ(update(*added, "_bob", ManagedVaultRole::reader), std::nullopt);
    const auto promoted = update(*added, "_bob", ManagedVaultRole::editor);
    ASSERT_TRUE(promoted.has_value());
    // The owner and _bob make two: a promotion edits the existing entry and must not append a
    // second one for the same account.
    EXPECT_EQ(promoted->share->participants.size(), 2U);
    EXPECT_EQ(promoted->share->participants.back().permission, CloudKitSharePermission::readWrite);

    // The owner's own entry is never made a participant.
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(CloudKitOwnerAPI::updateParticipant(
                  "_alice", ManagedVaultRole::editor, share, container))),
        VaultCase::invalidRecipient);
}

TEST_F(CloudKitShareOperations, MembersNeedTheOwnerSeedAndAreNoneBeforeSharing)
{
    // Leaving out the third argument gives a client without an owner seed.
    CloudKitOwnerAPI withoutSeed { "iCloud.io.example.tests", fake };
    fake->put(snapshotRecord());
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(withoutSeed.approvedMembers(token, access))),
        VaultCase::deviceAccessDenied);
    // The missing seed is noticed before the database is asked for anything.
    EXPECT_EQ(fake->fetches, 0);
    EXPECT_EQ(TaskRunner::valueOf(owner.approvedMembers(token, access)),
        std::vector<CloudKitShareMember> {});
    // One fetch is enough, because a snapshot without a manifest already shows that there are no
    // members to read.
    EXPECT_EQ(fake->fetches, 1);
}

} // namespace
} // namespace tallykeep
