// The iCloud sync remote and the records it rests on, on an in-memory cloud database: which
// configuration makes the clients, the zone name, the checks of stored records, what save refuses
// before it calls out, how the account check passes failures on, and which save replies are
// conflicts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <limits>

#include "CloudKitErrorCode.h"
#include "FakeCloudKit.h"
#include "ShareFixtures.h"
#include "TaskRunner.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "cloudkit/CloudKitClients.h"
#include "cloudkit/CloudKitOwnerAPI.h"
#include "cloudkit/CloudKitParticipantAPI.h"
#include "cloudkit/CloudKitSharedSnapshot.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "errors/VaultError.h"
#include "info/InfoDictionary.h"
#include "vault/VaultCrypto.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Code = CloudKitError::Code;
using VaultCase = VaultError::Case;

// Records hold the revision as a signed 64-bit number while the client interface uses an unsigned
// one, so this value, 9223372036854775807, is the last that fits both.
constexpr std::int64_t largestRevision = std::numeric_limits<std::int64_t>::max();

Bytes seed()
{
    return Bytes(32, 0x3c);
}

// Derived from the same seed the fixture's client holds; a client with another seed is not this
// vault's owner.
std::string token()
{
    return VaultCrypto(seed(), VaultDestination::cloudKit).token();
}

// The last value has to be the user the fake reports as signed in, or the client refuses the call
// before it reaches the records.
VaultRemoteAccess access()
{
    return VaultRemoteAccess { "account-a", "id-token", "_alice" };
}

// Takes ready CloudKitValues instead of a number and bytes, so that a test can put a value of the
// wrong type into either field. Nothing is checked here.
CloudKitRecord snapshotRecord(CloudKitValue revision, CloudKitValue ciphertext)
{
    CloudKitRecord record = CloudKitRecord::make("AuthenticatorVaultSnapshot",
        CloudKitRecordID { "snapshot", CloudKitRecords::zoneID(token(), access()) });
    record.fields.insert_or_assign("revision", std::move(revision));
    record.fields.insert_or_assign("ciphertext", std::move(ciphertext));
    return record;
}

class CloudKitVaultAPITest : public ::testing::Test {
protected:
    // Declared before the client, which receives this pointer while it is being initialised.
    std::shared_ptr<FakeCloudKit> fake = std::make_shared<FakeCloudKit>();
    CloudKitVaultAPI client { "iCloud.io.example.tests", fake, seed() };
};

TEST(CloudKitVaultAPIConfiguration, OnlyAnICloudContainerMakesTheClientsOfEveryRole)
{
    const auto fake = std::make_shared<FakeCloudKit>();
    // The prefix is matched with its exact case and needs at least one character after it, which
    // is why "icloud.x" and "iCloud." make no clients.
    const struct {
        nlohmann::json value;
        bool client;
    } cases[] = { { nullptr, false }, { 42, false }, { "", false }, { "iCloud.", false },
        { "icloud.x", false }, { "iCloud.x", true }, { "iCloud.io.example.app", true } };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value.dump());
        nlohmann::json info = nlohmann::json::object();
        // The null case leaves the key out altogether instead of storing a JSON null.
        if (!entry.value.is_null()) {
            info["VaultCloudKitContainer"] = entry.value;
        }
        const CloudKitClients clients = CloudKitClients::configured(InfoDictionary(info), fake);
        // The clients are handed out through their interfaces, so the casts are needed to read the
        // identifier. Casting an empty pointer gives an empty pointer, so this also works in the
        // cases without clients.
        const auto client = std::dynamic_pointer_cast<CloudKitVaultAPI>(clients.vault);
        const auto participant
            = std::dynamic_pointer_cast<CloudKitParticipantAPI>(clients.shares.participant);
        const auto owner = std::dynamic_pointer_cast<CloudKitOwnerAPI>(clients.shares.owner);
        EXPECT_EQ(clients.vault != nullptr, entry.client);
        EXPECT_EQ(clients.shares.participant != nullptr, entry.client);
        EXPECT_EQ(clients.shares.owner != nullptr, entry.client);
        if (entry.client) {
            // This must be an ASSERT, since the lines below dereference all three pointers.
            ASSERT_TRUE(client && participant && owner);
            const std::string identifier = entry.value.get<std::string>();
            EXPECT_EQ(client->identifier(), identifier);
            EXPECT_EQ(participant->identifier(), identifier);
            EXPECT_EQ(owner->identifier(), identifier);
            // The configuration knows only the container. The owner seed is supplied separately,
            // and until then neither client can act as the owner of a shared vault.
            EXPECT_FALSE(client->ownerSeed().has_value());
            EXPECT_FALSE(owner->ownerSeed().has_value());
            EXPECT_TRUE(client->requiresAccount());
        }
    }
}

TEST(CloudKitVaultAPIZone, TheZoneNameHashesTheLabelBothAccountsAndTheToken)
{
    // The token contains a slash on purpose, to show how it is escaped before hashing.
    const CloudKitZoneID zone = CloudKitRecords::zoneID("tok/en", access());
    // The two literals join into one JSON array, and being raw they keep the backslashes. The
    // escaped slashes are part of the hashed bytes, so a writer that left "/" plain would give the
    // same vault another zone name and its records would no longer be found. The ID token from
    // access() is not in the array.
    const QByteArray names = R"(["io.quorvane.authenticator\/cloudkit\/zone\/v1",)"
                             R"("account-a","_alice","tok\/en"])";
    // Qt's own SHA-256 and hex: an oracle independent of the digest and the hex writer checked.
    const std::string digest
        = QCryptographicHash::hash(names, QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(zone.zoneName, "vault-" + digest);
    // Six characters of "vault-" and 64 hex digits of a 32-byte digest make 70.
    EXPECT_EQ(zone.zoneName.size(), 70U);
    EXPECT_EQ(zone.ownerName, CloudKitZoneID::currentUserDefaultName);

    // Equal input must give an equal name, because the zone is worked out anew on each call. The
    // cases after it change one input at a time, so each input is shown to count on its own.
    EXPECT_EQ(CloudKitRecords::zoneID("tok/en", access()), zone);
    VaultRemoteAccess otherUID = access();
    otherUID.uid = "account-b";
    VaultRemoteAccess otherUser = access();
    otherUser.providerAccountID = "_bob";
    EXPECT_NE(CloudKitRecords::zoneID("tok/en", otherUID), zone);
    EXPECT_NE(CloudKitRecords::zoneID("tok/en", otherUser), zone);
    EXPECT_NE(CloudKitRecords::zoneID("token", access()), zone);

    // Each of the two account fields is tried both as an empty string and as an empty initialiser.
    // Neither may be hashed, or every user without an account would end up in the same zone.
    for (const VaultRemoteAccess& missing : { VaultRemoteAccess { "", {}, "_alice" },
             VaultRemoteAccess { {}, {}, "_alice" }, VaultRemoteAccess { "account-a", {}, "" },
             VaultRemoteAccess { "account-a", {}, {} } }) {
        EXPECT_EQ(vaultErrorOf([&] { CloudKitRecords::zoneID("token", missing); }),
            VaultCase::signInRequired);
    }
}

TEST(CloudKitVaultAPIRecords, SnapshotRecordsAreReadOnlyInTheirOneShape)
{
    // The rows sit on both sides of each limit: revisions start at 1, and a ciphertext has 28 to
    // 524288 bytes (512 * 1024), both ends included. A value of the wrong type is damage too, and
    // so is a negative revision, which must not turn into a huge unsigned one.
    const struct {
        const char* name;
        CloudKitRecord record;
        bool valid;
    } cases[] = {
        { "revision 1, 28 bytes", snapshotRecord(std::int64_t { 1 }, Bytes(28)), true },
        { "the largest revision, 524288 bytes", snapshotRecord(largestRevision, Bytes(524288)),
            true },
        { "revision 0", snapshotRecord(std::int64_t { 0 }, Bytes(28)), false },
        { "a revision that reads as negative", snapshotRecord(std::int64_t { -1 }, Bytes(28)),
            false },
        { "a revision of bytes", snapshotRecord(Bytes { 1 }, Bytes(28)), false },
        { "27 bytes", snapshotRecord(std::int64_t { 1 }, Bytes(27)), false },
        { "524289 bytes", snapshotRecord(std::int64_t { 1 }, Bytes(524289)), false },
        { "a ciphertext of a number", snapshotRecord(std::int64_t { 1 }, std::int64_t { 28 }),
            false },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The decoded snapshot is thrown away, because only the refusal matters here; no exception
        // gives nullopt, which is what the valid rows expect.
        const auto failure = vaultErrorOf([&] { CloudKitRecords::snapshot(entry.record); });
        EXPECT_EQ(failure, entry.valid ? std::nullopt : std::optional(VaultCase::invalidVault));
    }
    // Both fields are valid, so the record type alone must cause the refusal.
    CloudKitRecord otherType = snapshotRecord(std::int64_t { 1 }, Bytes(28));
    otherType.recordType = "AuthenticatorVaultShareOwner";
    EXPECT_EQ(vaultErrorOf([&] { CloudKitRecords::snapshot(otherType); }), VaultCase::invalidVault);
    CloudKitRecord missing = snapshotRecord(std::int64_t { 1 }, Bytes(28));
    missing.fields.erase("revision");
    EXPECT_EQ(vaultErrorOf([&] { CloudKitRecords::snapshot(missing); }), VaultCase::invalidVault);
}

TEST(CloudKitVaultAPIRecords, ManifestsOfUpTo49152BytesAreRead)
{
    // The record starts without a manifest. An absent field and a field holding a number are
    // refused in the same way as an oversized one.
    CloudKitRecord record = snapshotRecord(std::int64_t { 1 }, Bytes(28));
    EXPECT_EQ(
        vaultErrorOf([&] { CloudKitRecords::manifestBytes(record); }), VaultCase::invalidVault);
    record.fields.insert_or_assign("shareManifestV1", CloudKitValue(std::int64_t { 1 }));
    EXPECT_EQ(
        vaultErrorOf([&] { CloudKitRecords::manifestBytes(record); }), VaultCase::invalidVault);
    // 49152 bytes of "{" are no JSON, yet they are accepted: this step checks the type and the
    // size (48 * 1024 at most), and the content is left to the decoder.
    record.fields.insert_or_assign("shareManifestV1", CloudKitValue(Bytes(49152, '{')));
    EXPECT_EQ(CloudKitRecords::manifestBytes(record).size(), 49152U);
    record.fields.insert_or_assign("shareManifestV1", CloudKitValue(Bytes(49153, '{')));
    EXPECT_EQ(
        vaultErrorOf([&] { CloudKitRecords::manifestBytes(record); }), VaultCase::invalidVault);
}

TEST_F(CloudKitVaultAPITest, SaveRefusesBadInputBeforeCallingOut)
{
    const struct {
        const char* name;
        // The revision the caller believes is stored; save writes the one after it. From the
        // largest revision that would be 2^63, which a signed 64-bit field can't hold, and from
        // the largest unsigned value the addition would wrap to 0.
        std::uint64_t expected;
        std::size_t size;
        VaultCase failure;
    } cases[] = {
        { "the largest revision already", static_cast<std::uint64_t>(largestRevision), 28,
            VaultCase::invalidVault },
        { "beyond any revision", std::numeric_limits<std::uint64_t>::max(), 28,
            VaultCase::invalidVault },
        // Shorter than a sealed box's nonce and tag: damaged, not too large.
        { "no ciphertext", 0, 0, VaultCase::invalidVault },
        { "27 bytes", 0, 27, VaultCase::invalidVault },
        { "524289 bytes", 0, 524289, VaultCase::backupTooLarge },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto failure = TaskRunner::failureOf(
            client.save(Bytes(entry.size), entry.expected, token(), access()));
        EXPECT_EQ(vaultErrorCase(failure), entry.failure);
    }
    // No user lookup means the input is checked even before the account, so bad input fails the
    // same way when the user is offline or signed out.
    EXPECT_EQ(fake->userLookups, 0);
    EXPECT_EQ(fake->saves, 0);

    // An expected revision of 0 means that nothing is stored yet, so the first save returns 1 and
    // the second builds on it. The sizes are the smallest and the largest allowed.
    EXPECT_EQ(TaskRunner::valueOf(client.save(Bytes(28), 0, token(), access())), 1U);
    EXPECT_EQ(TaskRunner::valueOf(client.save(Bytes(524288), 1, token(), access())), 2U);
}

TEST_F(CloudKitVaultAPITest, TheLargestRevisionIsStoredAndReadBackExactly)
{
    // Stored one below the limit, so the save that follows is the last one the revision allows.
    fake->put(snapshotRecord(largestRevision - 1, Bytes(28)));
    EXPECT_EQ(TaskRunner::valueOf(client.save(Bytes(30, 7),
                  static_cast<std::uint64_t>(largestRevision - 1), token(), access())),
        static_cast<std::uint64_t>(largestRevision));
    const auto fetched = TaskRunner::valueOf(client.fetch(token(), access()));
    ASSERT_TRUE(fetched.has_value());
    // The comparison has to be exact: a revision that passed through a double on the way would
    // come back as 9223372036854775808.
    EXPECT_EQ(fetched->revision, static_cast<std::uint64_t>(largestRevision));
    // The new bytes differ from the 28 zero bytes put first in both length and value, so reading
    // the old record would not pass.
    EXPECT_EQ(fetched->ciphertext, Bytes(30, 7));
}

TEST_F(CloudKitVaultAPITest, AccountFailuresPassOnAndOtherUsersAreRefused)
{
    // A failure while asking for the account status keeps its CloudKit code, so the caller can
    // still tell a network problem from a missing account.
    fake->statusError = CloudKitError(Code::networkFailure);
    EXPECT_EQ(
        cloudKitCode(TaskRunner::failureOf(client.providerAccountID())), Code::networkFailure);
    fake->statusError.reset();

    // Here the status is read successfully but says there is no account, which is the vault's own
    // error and not one from the database.
    fake->status = CloudKitAccountStatus::noAccount;
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(client.providerAccountID())),
        VaultCase::iCloudUnavailable);
    fake->status = CloudKitAccountStatus::available;

    // The status is available again, so the call gets as far as the user lookup, and its failure
    // passes on unchanged as well.
    fake->userError = CloudKitError(Code::serviceUnavailable);
    EXPECT_EQ(cloudKitCode(TaskRunner::failureOf(client.fetch(token(), access()))),
        Code::serviceUnavailable);
    fake->userError.reset();

    EXPECT_EQ(TaskRunner::valueOf(client.providerAccountID()), "_alice");
    // Only the provider account differs from the signed-in user. Both reading and writing have to
    // compare the two, or one user's vault could be handled under another's iCloud account.
    VaultRemoteAccess bob = access();
    bob.providerAccountID = "_bob";
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(client.fetch(token(), bob))),
        VaultCase::wrongICloudAccount);
    EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(client.save(Bytes(28), 0, token(), bob))),
        VaultCase::wrongICloudAccount);
    EXPECT_EQ(fake->saves, 0);
}

TEST_F(CloudKitVaultAPITest, OnlyALostRaceOnTheSnapshotIsAConflict)
{
    const CloudKitRecordID snapshotID = snapshotRecord(std::int64_t { 1 }, Bytes(28)).recordID;
    const CloudKitRecordID elsewhere { "elsewhere", snapshotID.zoneID };
    // Makes a reply that ignores the records sent and gives one result, the error under the given
    // ID. The inner lambda copies both values because it outlives this call.
    const auto failing = [](CloudKitError error, const CloudKitRecordID& id) {
        return [error, id](const std::vector<CloudKitRecord>&) {
            return FakeCloudKit::RecordResults { { id, error } };
        };
    };
    // Exactly one of failure and passedOn is set in each row: either the client turns the reply
    // into its own error or the CloudKit code reaches the caller. A race inside a partial failure
    // counts only when it is listed under the snapshot's ID, whether the failure is a record's
    // result or is thrown by the save.
    const struct {
        const char* name;
        FakeCloudKit::Reply reply;
        std::optional<CloudKitError> thrown;
        std::optional<VaultCase> failure;
        std::optional<Code> passedOn;
    } cases[] = {
        { "a lost race on the snapshot",
            failing(CloudKitError(Code::serverRecordChanged), snapshotID), std::nullopt,
            VaultCase::syncConflict, std::nullopt },
        { "a partial failure with the race under the snapshot",
            failing(CloudKitError::partial(
                        { { snapshotID, CloudKitError(Code::serverRecordChanged) } }),
                snapshotID),
            std::nullopt, VaultCase::syncConflict, std::nullopt },
        { "a partial failure with the race under another record",
            failing(
                CloudKitError::partial({ { elsewhere, CloudKitError(Code::serverRecordChanged) } }),
                snapshotID),
            std::nullopt, std::nullopt, Code::partialFailure },
        { "a thrown partial failure with the race under the snapshot", nullptr,
            CloudKitError::partial({ { snapshotID, CloudKitError(Code::serverRecordChanged) } }),
            VaultCase::syncConflict, std::nullopt },
        { "a quota failure", failing(CloudKitError(Code::limitExceeded), snapshotID), std::nullopt,
            std::nullopt, Code::limitExceeded },
        { "no result for the snapshot",
            failing(CloudKitError(Code::serverRecordChanged), elsewhere), std::nullopt,
            VaultCase::syncUnavailable, std::nullopt },
        { "a saved record that is not what was written",
            [](const std::vector<CloudKitRecord>& records) {
                // The save sends 28 zero bytes and this reply returns 28 bytes of 1 as the saved
                // record. Reporting success would tell the caller that its data is stored when the
                // database shows something else.
                CloudKitRecord saved = records.front();
                saved.fields.insert_or_assign("ciphertext", CloudKitValue(Bytes(28, 1)));
                return FakeCloudKit::RecordResults { { saved.recordID, saved } };
            },
            std::nullopt, VaultCase::invalidVault, std::nullopt },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both settings are assigned in every round, so nothing is left over from the row before.
        fake->reply = entry.reply;
        fake->saveError = entry.thrown;
        const auto failure = TaskRunner::failureOf(client.save(Bytes(28), 0, token(), access()));
        // Checking both views of the same exception also proves that the error is not of the other
        // kind, since each helper gives nullopt for an error it doesn't know.
        EXPECT_EQ(vaultErrorCase(failure), entry.failure);
        EXPECT_EQ(cloudKitCode(failure), entry.passedOn);
    }
}

TEST_F(CloudKitVaultAPITest, ASharedVaultNeedsTheOwnersSeed)
{
    // The manifest field is what marks the vault as shared; its content doesn't matter because the
    // refusal comes first.
    CloudKitRecord shared = snapshotRecord(std::int64_t { 3 }, Bytes(28));
    shared.fields.insert_or_assign("shareManifestV1", CloudKitValue(Bytes { '{', '}' }));
    fake->put(shared);

    // Without the vault's seed, or with another seed, the client is not the owner.
    CloudKitVaultAPI noSeed("iCloud.io.example.tests", fake);
    // This gives a separate client with the new seed; noSeed itself stays without one, so the loop
    // covers both situations.
    const auto otherSeed = noSeed.withOwnerSeed(Bytes(32, 0x77));
    // The casts give both pointers the one type that the initialiser list needs. The save names
    // the stored revision 3, so the refusal can't come from an outdated revision.
    for (VaultRemote* remote :
        { static_cast<VaultRemote*>(otherSeed.get()), static_cast<VaultRemote*>(&noSeed) }) {
        EXPECT_EQ(vaultErrorCase(TaskRunner::failureOf(remote->fetch(token(), access()))),
            VaultCase::deviceAccessDenied);
        EXPECT_EQ(
            vaultErrorCase(TaskRunner::failureOf(remote->save(Bytes(28), 3, token(), access()))),
            VaultCase::deviceAccessDenied);
    }
    EXPECT_EQ(fake->saves, 0);
}

// A vault its owner shared: the owner's state beside the snapshot, the signed manifest in it and
// the document sealed under the share key.
class CloudKitVaultAPISharedTest : public CloudKitVaultAPITest {
protected:
    // The order matters. The vault ID has to be in the manifest before it is signed, and the state
    // must exist before sharedBox reads its epoch and key. The owner's record then stores the same
    // manifest that the snapshot carries, so the two agree until a test changes one of them.
    void SetUp() override
    {
        state = ShareFixtures::newOwnerState();
        state.manifest.vaultID = zone().zoneName;
        signedManifest = Json::write(
            SignedCloudKitShareManifest::sign(state.manifest, state.signingKey).toJson());
        CloudKitRecord snapshot = snapshotRecord(std::int64_t { 3 }, sharedBox(first, 3));
        snapshot.fields.insert_or_assign(
            "shareManifestV1", CloudKitValue(bytesOf(std::string_view(signedManifest))));
        fake->put(snapshot);
        putOwnerState(state);
    }

    static CloudKitZoneID zone() { return CloudKitRecords::zoneID(token(), access()); }

    // Binds the content to the zone name, the epoch and the revision under the share key, so the
    // owner's seed alone does not open the result.
    Bytes sharedBox(const VaultDocument& content, std::uint64_t revision) const
    {
        return CloudKitSharedSnapshot { zone().zoneName, state.manifest.epoch, state.key }.seal(
            content, revision);
    }

    // The state is sealed under the owner's seed. The record ID is fixed, so a second call
    // replaces the state that SetUp stored.
    void putOwnerState(const CloudKitShareOwnerState& stored)
    {
        CloudKitRecord owner = CloudKitRecord::make(
            "AuthenticatorVaultShareOwner", CloudKitRecordID { "owner-share-state-v1", zone() });
        owner.fields.insert_or_assign("state", CloudKitValue(stored.seal(seed())));
        fake->put(owner);
    }

    // Refers straight into the fake's records, and at() throws if the snapshot is missing. A test
    // that wants to alter the record takes a copy and puts it back.
    const CloudKitRecord& stored() const
    {
        return fake->records.at(CloudKitRecordID { "snapshot", zone() });
    }

    VaultDocument first = VaultFixtures::vaultWithCodes(1).document;
    VaultDocument edited = VaultFixtures::vaultWithCodes(2).document;
    CloudKitShareOwnerState state;
    std::string signedManifest;
};

TEST_F(CloudKitVaultAPISharedTest, TheOwnerReadsAndWritesTheSharedVaultInItsPrivateForm)
{
    const VaultCrypto crypto(seed(), VaultDestination::cloudKit);
    const auto fetched = TaskRunner::valueOf(client.fetch(token(), access()));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->revision, 3U);
    // The client opens the stored box with the share key and seals the document again under the
    // owner's seed at the same revision, so callers handle shared and private vaults alike.
    EXPECT_EQ(crypto.open(fetched->ciphertext, 3), first);
    // The stored bytes themselves must not open with the seed, which proves that fetch converted
    // them and didn't just pass them through.
    EXPECT_EQ(vaultErrorOf([&] { crypto.open(*stored().bytes("ciphertext"), 3); }),
        VaultCase::invalidVault);

    // The way back: the caller seals for revision 4 and expects 3, and the client replaces that
    // box with one under the share key.
    EXPECT_EQ(TaskRunner::valueOf(client.save(crypto.seal(edited, 4), 3, token(), access())), 4U);
    EXPECT_EQ(stored().number("revision"), 4);
    // Epoch 1 is written out, not read from the state, so the test fails if an ordinary save
    // starts a new epoch or key.
    const CloudKitSharedSnapshot shared { zone().zoneName, 1, state.key };
    EXPECT_EQ(shared.open(*stored().bytes("ciphertext"), 4), edited);
    // Saving content must carry the signed manifest over byte for byte, or the members' signature
    // would no longer belong to what is stored.
    EXPECT_EQ(*stored().bytes("shareManifestV1"), bytesOf(std::string_view(signedManifest)));
}

TEST_F(CloudKitVaultAPISharedTest, AStateReadAcrossAnotherCommitIsReadAgainThreeTimes)
{
    // Only the owner's record moves to generation 2, while the snapshot keeps the manifest signed
    // in SetUp. To the client this looks as if another commit landed between its two reads, and
    // since the difference stays, every attempt fails.
    CloudKitShareOwnerState later = state;
    later.manifest.generation = 2;
    putOwnerState(later);

    const auto failure = TaskRunner::failureOf(client.fetch(token(), access()));

    EXPECT_EQ(vaultErrorCase(failure), VaultCase::syncConflict);
    // The snapshot and the owner's state, in each of three attempts.
    EXPECT_EQ(fake->fetches, 6);
}

TEST_F(CloudKitVaultAPISharedTest, AManifestThatIsNoManifestIsTheDecodersError)
{
    CloudKitRecord snapshot = stored();
    // This is valid JSON without the shape of a signed manifest, so the decoder has to refuse it.
    snapshot.fields.insert_or_assign("shareManifestV1", CloudKitValue(bytesOf("{\"payload\":1}")));
    fake->put(snapshot);

    const auto failure = TaskRunner::failureOf(client.fetch(token(), access()));

    // Rethrowing an empty exception pointer is undefined, so the test must stop here if the fetch
    // succeeded.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), JsonDecodeError);
}

TEST_F(CloudKitVaultAPISharedTest, AMissingOwnerStateIsTheDatabasesError)
{
    // The manifest in the snapshot still says the vault is shared, so the missing state has to
    // surface as an error. Treating the vault as private instead would write a box that the
    // members can't open.
    fake->records.erase(CloudKitRecordID { "owner-share-state-v1", zone() });
    EXPECT_EQ(
        cloudKitCode(TaskRunner::failureOf(client.fetch(token(), access()))), Code::unknownItem);
    // A save needs the share key as well, so it reads the owner's state and fails with the same
    // code.
    EXPECT_EQ(
        cloudKitCode(TaskRunner::failureOf(client.save(
            VaultCrypto(seed(), VaultDestination::cloudKit).seal(first, 4), 3, token(), access()))),
        Code::unknownItem);
}

} // namespace
} // namespace tallykeep
