// Enabling a backup and restoring one from its recovery seed: the refusals before anything
// changes, the binding saved before the first exchange, and the silent stop on a sign-out.
#include <QTest>
#include <gtest/gtest.h>

#include "FakeManagedVaultRemote.h"
#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "VaultTestbed.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;
using enum VaultDestination;

// Each row must fail with its own error, leave the stored vault equal to what was written, and
// request no session, which shows that the checks come before any contact with the account.
TEST(VaultEnableBackup, RefusesBeforeAnythingChanges)
{
    struct Case {
        const char* name;
        LocalVault stored;
        VaultDestination destination;
        VaultError::Case expected;
    };
    const Case cases[] = {
        { "on this device", validVault("onDevice"), onDevice, VaultError::Case::syncUnavailable },
        { "no client for the destination", validVault("onDevice"), cloudKit,
            VaultError::Case::syncUnavailable },
        { "already backed up", VaultTestbed::backedUp(), googleCloud,
            VaultError::Case::syncConflict },
        { "waiting for an invitation", validVault("pendingInvite"), googleCloud,
            VaultError::Case::syncConflict },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new testbed for each row keeps the saved file and the count of session requests from
        // carrying over.
        VaultTestbed bed;
        bed.write(row.stored);
        auto vault = bed.open();
        const auto failure = TaskRunner::finish(vault->enableBackup(row.destination));
        EXPECT_EQ(vaultErrorCase(failure), row.expected);
        EXPECT_EQ(bed.saved(), row.stored);
        EXPECT_FALSE(vault->isSyncing());
        EXPECT_EQ(bed.identity.sessionRequests(), 0);
    }
}

TEST(VaultEnableBackup, RefusesWhileTheVaultSyncs)
{
    VaultTestbed bed;
    bed.write(validVault("onDevice"));
    auto cloud = std::make_shared<FakeVaultRemote>();
    cloud->setProviderAccount("_record");
    // Both destinations have a client here. Without one for cloudKit the second call would end in
    // syncUnavailable, and the test could not show that the running exchange is the reason for the
    // refusal.
    auto vault = bed.open({ { googleCloud, bed.remote }, { cloudKit, cloud } });
    // The first call runs up to its fetch and stays suspended there, so the vault counts as
    // syncing when the second call arrives.
    bed.remote->fetchGate.close();
    auto first = vault->enableBackup(googleCloud);

    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(vault->enableBackup(cloudKit))),
        VaultError::Case::syncConflict);
    // The gate has to open before the first task is finished, since that task is waiting at it.
    bed.remote->fetchGate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(first)), nullptr);
    EXPECT_TRUE(cloud->fetches().empty());
}

TEST(VaultEnableBackup, BindsTheVaultToANewSeedAndMakesTheFirstUpload)
{
    struct Case {
        VaultDestination destination;
        std::optional<std::string> provider;
    };
    // The provider account is optional: the googleCloud row has none and must leave
    // providerAccountID empty, while the cloudKit row must store "_record".
    for (const Case& row : { Case { googleCloud, std::nullopt }, Case { cloudKit, "_record" } }) {
        SCOPED_TRACE(rawValue(row.destination));
        VaultTestbed bed;
        // Starting from a vault that waits for device approval gives the later check of
        // pendingCloudKitApproval a meaning: enabling a backup has to clear the flag.
        bed.write(validVault("pendingApproval"));
        bed.remote->setProviderAccount(row.provider);
        auto vault = bed.open({ { row.destination, bed.remote } });
        vault->add({ OTPAuthURI::parse("otpauth://totp/A:me?secret=JBFHX9CSUMMI2IFV") });

        EXPECT_EQ(TaskRunner::finish(vault->enableBackup(row.destination)), nullptr);
        const LocalVault& local = vault->local();
        EXPECT_EQ(local.destination(), row.destination);
        ASSERT_TRUE(local.recoverySeed);
        EXPECT_EQ(local.recoverySeed->size(), 32U);
        EXPECT_EQ(local.cloudUID, "account-a");
        EXPECT_EQ(local.providerAccountID, row.provider);
        EXPECT_FALSE(local.pendingCloudKitApproval);
        EXPECT_EQ(local.lastRevision, 1U);
        // Opening the uploaded ciphertext with the new seed, the same destination and revision 1
        // proves that it was sealed for exactly these, and that the upload holds the code added
        // above.
        EXPECT_EQ(VaultCrypto(*local.recoverySeed, row.destination)
                      .open(bed.remote->snapshot->ciphertext, 1),
            local.document);
        // The file must match memory after the exchange, including the revision, or a restart
        // would begin from an older state.
        EXPECT_EQ(bed.saved(), local);
        EXPECT_TRUE(vault->lastSync());
        EXPECT_FALSE(vault->isSyncing());
    }
}

TEST(VaultEnableBackup, AFailedFirstUploadKeepsTheBindingForTheNextSyncToRetry)
{
    VaultTestbed bed;
    bed.write(validVault("onDevice"));
    auto vault = bed.open();
    // The error stays in place for each fetch until it is reset below, so the first exchange fails
    // after the vault was bound.
    bed.remote->fetchError = VaultError(VaultError::Case::syncUnavailable);

    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(vault->enableBackup(googleCloud))),
        VaultError::Case::syncUnavailable);
    EXPECT_EQ(vault->syncError(), messageOf(VaultError::Case::syncUnavailable));
    EXPECT_FALSE(vault->isSyncing());
    EXPECT_EQ(bed.saved().destination(), googleCloud);
    // Revision 0 together with a stored destination marks a vault that is bound but has not
    // uploaded yet.
    EXPECT_EQ(bed.saved().lastRevision, 0U);
    // Enabling again is no way to retry, because the saved binding already counts as a backup. The
    // retry goes through sync(), which takes the revision from 0 to 1 and clears the error.
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(vault->enableBackup(googleCloud))),
        VaultError::Case::syncConflict);

    bed.remote->fetchError.reset();
    EXPECT_EQ(TaskRunner::finish(vault->sync()), nullptr);
    EXPECT_FALSE(vault->syncError());
    EXPECT_EQ(vault->local().lastRevision, 1U);
}

TEST(VaultEnableBackup, SignOutDuringTheExchangeEndsItSilentlyWithTheBindingSaved)
{
    VaultTestbed bed;
    bed.write(validVault("onDevice"));
    auto vault = bed.open();
    bed.remote->fetchGate.close();
    auto enable = vault->enableBackup(googleCloud);
    // One waiter proves that the call has already reached its fetch, so the sign-out below falls
    // in the middle of the exchange and not before it.
    ASSERT_EQ(bed.remote->fetchGate.waiting(), 1);

    bed.identity.signOut();
    bed.remote->fetchGate.open();
    // The task ends with a cancellation and not with a vault error. No message is left for the
    // user, yet the binding saved earlier stays and nothing is uploaded.
    EXPECT_TRUE(TaskRunner::isCancellation(TaskRunner::finish(std::move(enable))));
    EXPECT_FALSE(vault->syncError());
    EXPECT_FALSE(vault->isSyncing());
    EXPECT_EQ(bed.saved().destination(), googleCloud);
    EXPECT_TRUE(bed.remote->saves().empty());
}

TEST(VaultEnableBackup, AManagedBackupSavesItsBindingBeforeTheFirstUploadAndKeepsIt)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(1));
    // A service that refuses every call: the upload fails after the binding was saved.
    auto vault = bed.open(
        { { googleCloud, bed.remote } }, std::make_shared<FakeManagedVaultAccessRemote>());
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(vault->enableBackup(googleCloud))),
        VaultError::Case::syncUnavailable);
    // Read from disk and not from the model, since the point is what survives a failed upload: the
    // managed key, the recovery seed and the account are all there, while revision 0 says that no
    // upload succeeded.
    const LocalVault saved = bed.saved();
    ASSERT_TRUE(saved.managedCloud);
    EXPECT_EQ(saved.managedCloud->epoch, 1U);
    EXPECT_EQ(saved.managedCloud->role, ManagedVaultRole::owner);
    EXPECT_EQ(saved.managedCloud->key.size(), 32U);
    EXPECT_EQ(saved.lastRevision, 0U);
    EXPECT_EQ(saved.recoverySeed->size(), 32U);
    EXPECT_EQ(saved.destination(), googleCloud);
    EXPECT_EQ(saved.cloudUID, "account-a");
    EXPECT_EQ(saved.document.codes().size(), 1U);
    EXPECT_FALSE(vault->isSyncing());
    // The snapshot backup of the same destination is never asked.
    EXPECT_TRUE(bed.remote->fetches().empty());
}

class VaultRestore : public ::testing::Test {
protected:
    // Hands back the vault's own task without awaiting it, so a test can finish it at once or keep
    // it suspended at the fetch gate. The vault must outlive the task.
    QCoro::Task<void> restore(AuthenticatorVault& vault, VaultDestination to = googleCloud)
    {
        return vault.restore(VaultTestbed::seed(), to);
    }

    VaultTestbed bed;
};

TEST_F(VaultRestore, MergesTheBackupIntoTheCodesAlreadyThereAndSyncsThemUp)
{
    VaultDocument backup;
    backup.entries = { VaultFixtures::codeEntry(5), VaultFixtures::codeEntry(6) };
    // The backup holds codes 5 and 6 at revision 12 and the vault one code of its own, so the
    // merge must give three.
    bed.putRemote(backup.validated(), 12);
    bed.write(VaultFixtures::vaultWithCodes(1));
    auto vault = bed.open();

    EXPECT_EQ(TaskRunner::finish(restore(*vault)), nullptr);
    const LocalVault& local = vault->local();
    EXPECT_EQ(vault->codes().size(), 3U);
    // The restore takes over the backup's revision and uploads nothing itself. The merged document
    // still differs from the remote one, which is why a sync task must be pending below.
    EXPECT_EQ(local.lastRevision, 12U);
    EXPECT_EQ(local.recoverySeed, VaultTestbed::seed());
    EXPECT_EQ(local.destination(), googleCloud);
    EXPECT_EQ(local.cloudUID, "account-a");
    EXPECT_EQ(bed.saved(), local);
    EXPECT_TRUE(vault->lastSync());
    EXPECT_FALSE(vault->syncError());
    EXPECT_FALSE(vault->isSyncing());

    ASSERT_TRUE(vault->syncTask());
    bed.clock.advance(AuthenticatorVault::syncDelay);
    ASSERT_TRUE(vault->syncTask()->isFinished());
    // The delayed sync uploads the merged document as the successor of the revision it restored:
    // 12 becomes 13.
    EXPECT_EQ(bed.remote->snapshot->revision, 13U);
    EXPECT_EQ(bed.remoteDocument(), vault->local().document);
}

TEST_F(VaultRestore, ClearsAPendingDeviceApprovalAndPinsTheICloudUser)
{
    bed.remote->setProviderAccount("_record");
    bed.write(validVault("pendingApproval"));
    // Sealed for cloudKit at revision 4, the same destination and revision under which the restore
    // will open it.
    bed.remote->snapshot
        = VaultSnapshot { 4, VaultTestbed::crypto(cloudKit).seal(VaultDocument {}, 4) };
    auto vault = bed.open({ { cloudKit, bed.remote } });

    EXPECT_EQ(TaskRunner::finish(restore(*vault, cloudKit)), nullptr);
    EXPECT_FALSE(vault->local().pendingCloudKitApproval);
    EXPECT_EQ(vault->local().destination(), cloudKit);
    EXPECT_EQ(vault->local().providerAccountID, "_record");
    EXPECT_TRUE(vault->canApproveCloudKitDevice());
}

TEST_F(VaultRestore, FailuresLeaveTheVaultAsItWas)
{
    struct Case {
        const char* name;
        LocalVault stored;
        std::function<void(VaultTestbed&)> arrange;
        VaultError::Case expected;
        // Also used as the starting value of the reconnect flag, see below.
        bool reachesTheBackend;
    };
    const Case cases[] = {
        { "already backed up", VaultTestbed::backedUp(), [](auto&) {},
            VaultError::Case::syncConflict, false },
        { "waiting for an invitation", validVault("pendingInvite"), [](auto&) {},
            VaultError::Case::syncConflict, false },
        { "nothing stored for this seed", validVault("onDevice"), [](auto&) {},
            VaultError::Case::backupNotFound, true },
        { "a backup of another seed", validVault("onDevice"),
            [](auto& bed) {
                // The fetch succeeds, but the snapshot was sealed with 32 bytes of 1 instead of
                // the testbed's seed. It cannot be opened, which gives invalidVault and not
                // backupNotFound.
                bed.remote->snapshot = VaultSnapshot { 3,
                    VaultCrypto(Bytes(32, 1), googleCloud).seal(VaultDocument {}, 3) };
            },
            VaultError::Case::invalidVault, true },
        { "signed out", validVault("onDevice"), [](auto& bed) { bed.identity.signOut(); },
            VaultError::Case::signInRequired, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Hides the fixture's member of the same name, so each row works on its own files, account
        // and backend.
        VaultTestbed bed;
        bed.write(row.stored);
        row.arrange(bed);
        auto vault = bed.open();
        // The flag is set only for rows that get as far as a fetch, and it must be false at the
        // end of every row. An attempt that ran therefore has to clear it even though it failed,
        // while for an early refusal it was false from the start.
        vault->setSyncAfterReconnect(row.reachesTheBackend);

        EXPECT_EQ(vaultErrorCase(TaskRunner::finish(restore(*vault))), row.expected);
        EXPECT_EQ(bed.saved(), row.stored);
        EXPECT_EQ(bed.remote->fetches().empty(), !row.reachesTheBackend);
        EXPECT_FALSE(vault->isSyncing());
        // A failed restore reports to its caller only. A stored sync error would describe a backup
        // that this vault does not have.
        EXPECT_FALSE(vault->syncError());
        EXPECT_FALSE(vault->syncAfterReconnect());
    }
}

TEST_F(VaultRestore, RefusesWhileSyncingAndWithoutAClientForTheDestination)
{
    bed.write(validVault("onDevice"));
    auto vault = bed.open();
    // This refusal happens before any fetch, so the single fetch counted below belongs to the
    // restore held at the gate.
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(restore(*vault, cloudKit))),
        VaultError::Case::syncUnavailable);

    bed.remote->fetchGate.close();
    auto first = restore(*vault);
    EXPECT_EQ(vaultErrorCase(TaskRunner::finish(restore(*vault))), VaultError::Case::syncConflict);
    // The refused second call must not end the syncing state that belongs to the first.
    EXPECT_TRUE(vault->isSyncing());
    EXPECT_EQ(bed.remote->fetches().size(), 1U);
    // No snapshot was stored, so once released the first restore runs to its own end,
    // backupNotFound, unaffected by the refused one.
    bed.remote->fetchGate.open();
    EXPECT_EQ(
        vaultErrorCase(TaskRunner::finish(std::move(first))), VaultError::Case::backupNotFound);
}

} // namespace
} // namespace tallykeep
