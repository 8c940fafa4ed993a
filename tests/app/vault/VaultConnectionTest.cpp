// Tests of the library's guards around restoring and connecting vaults: a seed, managed vault or
// share is attached to at most one vault, and one restore per seed and one connection per remote
// vault runs at a time.
#include <algorithm>
#include <cctype>

#include "LibraryHarness.h"
#include "TaskRunner.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedRecoveryKey.h"
#include "storage/AtomicFile.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {
namespace {

using TaskRunner::finish;
using VaultFixtures::validVault;
using VaultFixtures::vaultWithCodes;
using Case = VaultError::Case;

// Each test starts with a backup of one code at revision 12 on the fake backend, sealed with
// m_seed. Tests that need another state replace or remove that snapshot.
class VaultConnectionTest : public LibraryFixture {
protected:
    VaultConnectionTest()
    {
        m_backup.entries = { VaultFixtures::codeEntry(7) };
        // The validated form is kept because tests compare a restored document with this member
        // for equality.
        m_backup = m_backup.validated();
        putBackup(m_seed, m_backup, 12);
    }

    // The key of the backup at the fake backend.
    std::string recoveryKey() const { return VaultCrypto::recoveryKey(m_seed); }

    // Runs a restore to its end and returns its error case, or nullopt when it succeeded. The
    // target must be a vault of this library, as its model is looked up by id.
    std::optional<Case> restoreInto(VaultLibrary& library, const Uuid& target, std::string text,
        VaultDestination destination = VaultDestination::googleCloud)
    {
        return restoreInto(library, *modelOf(library, target), std::move(text), destination);
    }
    // Takes the model itself, so a test can also pass one that the library does not own.
    std::optional<Case> restoreInto(VaultLibrary& library, AuthenticatorVault& target,
        std::string text, VaultDestination destination = VaultDestination::googleCloud)
    {
        return vaultErrorCase(finish(library.restore(std::move(text), destination, &target)));
    }

    const Bytes m_seed = Bytes(32, 0x5a);
    VaultDocument m_backup;
};

TEST_F(VaultConnectionTest, RestoreAcceptsTheKeyWithSurroundingLineBreaks)
{
    addVault("Personal");
    const Uuid target = addVault("Restored");
    const auto library = makeLibrary();

    // The key arrives with a line break and a space before it and a CRLF after it, as pasted text
    // may. All of these must be dropped before the key is read.
    EXPECT_EQ(restoreInto(*library, target, "\n " + recoveryKey() + "\r\n"), std::nullopt);

    const LocalVault& restored = modelOf(*library, target)->local();
    EXPECT_EQ(restored.recoverySeed, m_seed);
    EXPECT_EQ(restored.lastRevision, 12u);
    EXPECT_EQ(restored.document, m_backup);
}

TEST_F(VaultConnectionTest, RecoveryKeyTextChoosesTheRoad)
{
    addVault("Personal");
    const Uuid target = addVault("Restored");
    const auto library = makeLibrary();
    const ManagedRecoveryKey managed { ManagedKeyEncoding::encode(Bytes(32, 1)), Bytes(32, 2) };
    std::string managedText = *managed.text();
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(managedText.begin(), managedText.end(), managedText.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Spaces between the groups after the prefix.
    std::replace(managedText.begin() + 4, managedText.end(), '-', ' ');

    // Hides the alias Case inside this test, which is why the error cases below are written out as
    // VaultError::Case.
    struct Case {
        const char* what;
        std::string text;
        VaultDestination destination;
        std::optional<VaultError::Case> error;
    };
    const Case cases[] = {
        // Without a managed-vault client the managed road ends in syncUnavailable, never in a
        // failure to read the key.
        { "managed key, lower case, spaced", managedText, VaultDestination::googleCloud,
            VaultError::Case::syncUnavailable },
        { "managed key for iCloud", managedText, VaultDestination::cloudKit,
            VaultError::Case::invalidRecoveryKey },
        { "not a key", "ABCD-EFGH", VaultDestination::googleCloud,
            VaultError::Case::invalidRecoveryKey },
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(
            restoreInto(*library, target, testCase.text, testCase.destination), testCase.error)
            << testCase.what;
    }
    // None of the rows may reach the snapshot backend: the managed key takes the other road, and
    // the two unusable keys fail before any request.
    EXPECT_TRUE(remote->fetches().empty());
}

TEST_F(VaultConnectionTest, RestoreRefusesASeedAnotherVaultHolds)
{
    LocalVault holder = validVault("googleCloud");
    holder.recoverySeed = m_seed;
    addVault("Holder", holder);
    // A vault in the catalog without a file holds no seed, so the search for another holder has to
    // pass over it instead of failing.
    addVault("Never written", std::nullopt);
    const Uuid target = addVault("Target");
    const auto library = makeLibrary();
    // Loading a backed-up vault while signed in may already have caused fetches, so the check
    // compares with this count and not with zero.
    const std::size_t fetchesBefore = remote->fetches().size();

    EXPECT_EQ(restoreInto(*library, target, recoveryKey()), Case::backupAlreadyConnected);
    EXPECT_EQ(remote->fetches().size(), fetchesBefore);
    EXPECT_EQ(modelOf(*library, target)->local(), LocalVault {});
}

TEST_F(VaultConnectionTest, ADamagedVaultFileBlocksRestoring)
{
    const Uuid damaged = addVault("Damaged", vaultWithCodes(1));
    const Uuid target = addVault("Target");
    const auto library = makeLibrary();
    // The file is overwritten after the library was built, and the restore goes into a different
    // vault. It still fails, because a file that cannot be read leaves open whether that vault
    // holds the same seed.
    AtomicFile::write(store.vault(damaged).file().url(), std::vector<std::uint8_t>(64, 7));

    EXPECT_EQ(restoreInto(*library, target, recoveryKey()), Case::invalidVault);
}

TEST_F(VaultConnectionTest, OneRestorePerSeedRunsAtATime)
{
    addVault("Personal");
    const Uuid first = addVault("First");
    const Uuid second = addVault("Second");
    const auto library = makeLibrary();
    // Without a snapshot the first restore fails once the gate opens, which lets the test check
    // that a failure also frees the seed.
    remote->snapshot.reset();
    remote->fetchGate.close();

    QCoro::Task<void> running
        = library->restore(recoveryKey(), VaultDestination::googleCloud, modelOf(*library, first));
    // The target is another, idle vault, so the refusal comes from the seed being in use and not
    // from a busy vault.
    EXPECT_EQ(restoreInto(*library, second, recoveryKey()), Case::backupAlreadyConnected);
    remote->fetchGate.open();
    EXPECT_EQ(vaultErrorCase(finish(std::move(running))), Case::backupNotFound);

    // The failed restore released the seed: the same key is tried again at once.
    putBackup(m_seed, m_backup, 3);
    EXPECT_EQ(restoreInto(*library, second, recoveryKey()), std::nullopt);
    EXPECT_EQ(modelOf(*library, second)->local().recoverySeed, m_seed);
}

TEST_F(VaultConnectionTest, ConnectionRefusesARemoteVaultAnotherVaultIsAttachedTo)
{
    const std::string remoteID = ManagedKeyEncoding::encode(Bytes(32, 0x21));
    LocalVault invited = validVault("pendingInvite");
    invited.pendingInvite->vaultID = remoteID;
    LocalVault member = validVault("managedOwnerNew");
    member.managedCloud->id = remoteID;
    LocalVault participant = validVault("participant");
    const std::string shareID = participant.sharedCloudKit->vaultID;

    // A vault can be attached to a remote one in three ways: by a pending invitation, as a managed
    // vault or through an iCloud share. Each keeps the id in a different field, and the guard has
    // to look at all three.
    const std::pair<LocalVault, std::string> cases[]
        = { { invited, remoteID }, { member, remoteID }, { participant, shareID } };
    for (const auto& [attached, id] : cases) {
        // Drops the vaults of the previous row, so that only this row's attachment can cause the
        // refusal.
        layout.clear();
        addVault("Attached", attached);
        const Uuid target = addVault("Target");
        const auto library = makeLibrary();
        AuthenticatorVault* model = modelOf(*library, target);
        EXPECT_EQ(vaultErrorCase(finish(library->acceptInvitation({ id, remoteID }, model))),
            Case::backupAlreadyConnected)
            << id;
    }
}

TEST_F(VaultConnectionTest, ConnectionReachesTheVaultAndReleasesTheRemoteVault)
{
    addVault("Personal");
    const Uuid target = addVault("Target");
    const auto library = makeLibrary();
    const ManagedInvitation invitation { ManagedKeyEncoding::encode(Bytes(32, 0x31)),
        ManagedKeyEncoding::encode(Bytes(32, 0x32)) };

    // The vault refuses without a managed-vault client, and the id is free again afterwards.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // If the first attempt kept the id reserved after failing, the second would end in
        // backupAlreadyConnected instead of syncUnavailable.
        EXPECT_EQ(vaultErrorCase(
                      finish(library->acceptInvitation(invitation, modelOf(*library, target)))),
            Case::syncUnavailable);
    }
}

TEST_F(VaultConnectionTest, OnlyTheLibrarysOwnModelIsATarget)
{
    const Uuid personal = addVault("Personal");
    const auto library = makeLibrary();
    // Has the same id, name and file as the library's own vault but is a separate object. Matching
    // by id would accept it, so the library must compare the model itself.
    AuthenticatorVault foreign(
        { personal, "Personal" }, store.vault(personal), {}, {}, account, nullptr, clock);
    const ManagedInvitation invitation { ManagedKeyEncoding::encode(Bytes(32, 0x31)),
        ManagedKeyEncoding::encode(Bytes(32, 0x32)) };

    // The key is valid and its backup exists, so the foreign target is the only reason left for
    // this refusal.
    EXPECT_EQ(restoreInto(*library, foreign, recoveryKey()), Case::invalidVault);
    EXPECT_EQ(vaultErrorCase(finish(library->acceptInvitation(invitation, &foreign))),
        Case::invalidVault);
    EXPECT_EQ(vaultErrorCase(finish(library->restoreCloudKitApproval("QVA1.", &foreign))),
        Case::invalidVault);
}

} // namespace
} // namespace tallykeep
