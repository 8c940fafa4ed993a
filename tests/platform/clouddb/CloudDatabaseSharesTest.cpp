// Shares in the cloud database on SQLite and on PostgreSQL: the root's share reference and the
// minted URL, one share per root, participants who accept before they read, read-only and removed
// participants, the public permission that is always none, and the bound on a record's size: a
// write past it refused by the database, a root grown past it before the bound refused on read.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QVariant>

#include "CloudDatabaseWorld.h"
#include "clouddb/CloudDatabaseConnection.h"
#include "clouddb/CloudDatabaseFields.h"
#include "clouddb/CloudDatabaseSchema.h"
#include "cloudkit/CloudKitShareTicket.h"

namespace tallykeep::clouddbtest {
namespace {

using Code = CloudKitError::Code;

CloudKitRecord snapshotRecord(std::int64_t revision)
{
    CloudKitRecord record
        = CloudKitRecord::make("Snapshot", CloudKitRecordID { "snapshot", ownZone("vault") });
    record.fields.insert_or_assign("revision", CloudKitValue(revision));
    return record;
}

// Writes the shared root's fields back one byte longer over the SQL connection; whether the
// database took it.
bool growRoot(QSqlDatabase& connection)
{
    QSqlQuery query(connection);
    EXPECT_TRUE(
        query.exec(QStringLiteral("SELECT fields FROM ck_records WHERE record_name = 'snapshot'")));
    EXPECT_TRUE(query.next());
    QByteArray grown = query.value(0).toByteArray();
    grown.append('\0');
    query.finish();
    EXPECT_TRUE(query.prepare(QStringLiteral("UPDATE ck_records SET fields = ?, "
                                             "change_tag = change_tag + 1 WHERE "
                                             "record_name = 'snapshot'")));
    query.addBindValue(grown);
    return query.exec();
}

CloudKitShareParticipant participantOf(const Person& person, CloudKitSharePermission permission)
{
    CloudKitShareParticipant participant
        = awaitValue(person.container->shareParticipant(person.recordName));
    participant.permission = permission;
    return participant;
}

class CloudDatabaseShares : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        alice = world().signIn("alice");
        bob = world().signIn("bob");
        createZone(alice, "vault");
    }

    // Alice shares a new root record with bob, read-only.
    void share()
    {
        CloudKitRecord root = snapshotRecord(1);
        CloudKitRecord shareRecord = CloudKitRecord::makeShare(root);
        shareRecord.share->title = "Tallykeep Vault";
        shareRecord.share->addParticipant(participantOf(bob, CloudKitSharePermission::readOnly));
        const RecordResults results = save(alice.privateDatabase, { root, shareRecord });
        savedRoot = savedOf(results, root.recordID);
        savedShare = savedOf(results, shareRecord.recordID);
        bobsRoot = CloudKitRecordID { "snapshot", CloudKitZoneID { "vault", alice.recordName } };
    }

    CloudKitShareMetadata metadataFor(const Person& person)
    {
        return awaitValue(person.container->shareMetadata(*savedShare.share->url));
    }

    // Alice saves the share again with bob's entry changed or removed.
    void changeBob(std::optional<CloudKitSharePermission> permission)
    {
        CloudKitRecord current = fetch(alice.privateDatabase, savedShare.recordID);
        if (permission) {
            current.share->addParticipant(participantOf(bob, *permission));
        } else {
            current.share->removeParticipant(participantOf(bob, CloudKitSharePermission::unknown));
        }
        savedShare = savedOf(save(alice.privateDatabase, { current }), current.recordID);
    }

    // Bob, an editor, saves the root with the largest fields the database takes; the size of
    // their ciphertext.
    std::size_t saveLargest()
    {
        CloudKitRecord largest = fetch(bob.sharedDatabase, bobsRoot);
        largest.fields.insert_or_assign("ciphertext", CloudKitValue(Bytes {}));
        const std::size_t room
            = CloudDatabaseFields::maximumSize - CloudDatabaseFields::encode(largest.fields).size();
        largest.fields.insert_or_assign("ciphertext", CloudKitValue(Bytes(room, 0x5a)));
        savedOf(save(bob.sharedDatabase, { largest }), bobsRoot);
        return room;
    }

    Person alice;
    Person bob;
    CloudKitRecord savedRoot;
    CloudKitRecord savedShare;
    CloudKitRecordID bobsRoot;
};

TEST_P(CloudDatabaseShares, SavingAShareLinksItsRootAndMintsAShareURL)
{
    share();
    ASSERT_TRUE(savedShare.isShare());
    EXPECT_EQ(savedRoot.shareReference, savedShare.recordID);
    ASSERT_TRUE(savedShare.share->url.has_value());
    EXPECT_TRUE(CloudKitShareTicket::isShareURL(*savedShare.share->url)) << *savedShare.share->url;

    const CloudKitRecord root = fetch(alice.privateDatabase, savedRoot.recordID);
    EXPECT_EQ(root.shareReference, savedShare.recordID);
    EXPECT_EQ(root.shareReference->zoneID.ownerName, CloudKitZoneID::currentUserDefaultName);
    const CloudKitRecord stored = fetch(alice.privateDatabase, savedShare.recordID);
    ASSERT_TRUE(stored.isShare());
    EXPECT_EQ(stored.share->url, savedShare.share->url);
    EXPECT_EQ(stored.share->title, "Tallykeep Vault");
    EXPECT_EQ(stored.share->publicPermission, CloudKitSharePermission::none);
    EXPECT_EQ(stored.share->rootRecordID, savedRoot.recordID);
    const std::vector<CloudKitShareParticipant> expected {
        { alice.recordName, CloudKitShareRole::owner, CloudKitSharePermission::readWrite,
            CloudKitShareAcceptance::accepted },
        { bob.recordName, CloudKitShareRole::privateUser, CloudKitSharePermission::readOnly,
            CloudKitShareAcceptance::pending },
    };
    EXPECT_EQ(stored.share->participants, expected);

    // A later save of the root keeps its share.
    CloudKitRecord next = root;
    next.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 2 }));
    EXPECT_EQ(savedOf(save(alice.privateDatabase, { next }), next.recordID).shareReference,
        savedShare.recordID);
}

TEST_P(CloudDatabaseShares, ARootIsSharedOnlyOnce)
{
    share();
    const CloudKitRecord root = fetch(alice.privateDatabase, savedRoot.recordID);
    const CloudKitRecord second = CloudKitRecord::makeShare(root);

    const RecordResults results = save(alice.privateDatabase, { root, second });

    EXPECT_EQ(codeOf(results, second.recordID), Code::alreadyShared);
    EXPECT_EQ(codeOf(results, root.recordID), Code::batchRequestFailed);
    EXPECT_EQ(fetch(alice.privateDatabase, root.recordID).shareReference, savedShare.recordID);
}

TEST_P(CloudDatabaseShares, ParticipantsReadOnlyOnceTheyAccepted)
{
    share();
    const CloudKitShareMetadata pending = metadataFor(bob);
    EXPECT_EQ(pending.containerIdentifier, containerIdentifier);
    EXPECT_EQ(pending.participantRole, CloudKitShareRole::privateUser);
    EXPECT_EQ(pending.participantStatus, CloudKitShareAcceptance::pending);
    EXPECT_EQ(pending.hierarchicalRootRecordID, bobsRoot);
    EXPECT_EQ(pending.share.share->publicPermission, CloudKitSharePermission::none);
    EXPECT_EQ(
        cloudKitCode(failureOf(bob.sharedDatabase->fetchRecord(bobsRoot))), Code::unknownItem);

    awaitDone(bob.container->accept(pending));
    EXPECT_EQ(metadataFor(bob).participantStatus, CloudKitShareAcceptance::accepted);
    awaitDone(bob.container->accept(pending));
    const CloudKitRecord read = fetch(bob.sharedDatabase, bobsRoot);
    EXPECT_EQ(read.number("revision"), 1);
    EXPECT_EQ(read.shareReference,
        (CloudKitRecordID { savedShare.recordID.recordName, bobsRoot.zoneID }));

    // The owner's own view of the URL: the owner role and its own placeholder.
    const CloudKitShareMetadata own = metadataFor(alice);
    EXPECT_EQ(own.participantRole, CloudKitShareRole::owner);
    EXPECT_EQ(
        own.hierarchicalRootRecordID.zoneID.ownerName, CloudKitZoneID::currentUserDefaultName);
}

TEST_P(CloudDatabaseShares, OnlyReadWriteParticipantsWrite)
{
    share();
    awaitDone(bob.container->accept(metadataFor(bob)));
    CloudKitRecord read = fetch(bob.sharedDatabase, bobsRoot);
    read.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 2 }));
    EXPECT_EQ(codeOf(save(bob.sharedDatabase, { read }), bobsRoot), Code::permissionFailure);

    changeBob(CloudKitSharePermission::readWrite);
    EXPECT_EQ(metadataFor(bob).participantStatus, CloudKitShareAcceptance::accepted);
    const CloudKitRecord written = savedOf(save(bob.sharedDatabase, { read }), bobsRoot);
    EXPECT_EQ(written.number("revision"), 2);

    // One change tag for both views: the owner's stale copy now loses.
    const RecordResults stale = save(alice.privateDatabase, { savedRoot });
    EXPECT_EQ(codeOf(stale, savedRoot.recordID), Code::serverRecordChanged);
    EXPECT_EQ(fetch(alice.privateDatabase, savedRoot.recordID).number("revision"), 2);
    // A participant never edits the share.
    CloudKitRecord shareOfAlice = savedShare;
    shareOfAlice.recordID.zoneID.ownerName = alice.recordName;
    EXPECT_EQ(codeOf(save(bob.sharedDatabase, { shareOfAlice }), shareOfAlice.recordID),
        Code::permissionFailure);
}

TEST_P(CloudDatabaseShares, RemovedParticipantsSeeNothing)
{
    share();
    const CloudKitShareMetadata pending = metadataFor(bob);
    awaitDone(bob.container->accept(pending));
    changeBob(std::nullopt);

    EXPECT_EQ(
        cloudKitCode(failureOf(bob.sharedDatabase->fetchRecord(bobsRoot))), Code::unknownItem);
    EXPECT_EQ(cloudKitCode(failureOf(bob.container->shareMetadata(*savedShare.share->url))),
        Code::unknownItem);
    EXPECT_EQ(cloudKitCode(failureOf(bob.container->accept(pending))), Code::unknownItem);
    EXPECT_EQ(savedShare.share->participants.size(), 1U);

    // Added again, the person starts over as pending.
    changeBob(CloudKitSharePermission::readOnly);
    EXPECT_EQ(metadataFor(bob).participantStatus, CloudKitShareAcceptance::pending);
}

TEST_P(CloudDatabaseShares, PublicPermissionIsAlwaysNone)
{
    CloudKitRecord root = snapshotRecord(1);
    CloudKitRecord shareRecord = CloudKitRecord::makeShare(root);
    shareRecord.share->publicPermission = CloudKitSharePermission::readOnly;

    const RecordResults results = save(alice.privateDatabase, { root, shareRecord });

    EXPECT_EQ(codeOf(results, shareRecord.recordID), Code::invalidArguments);
    EXPECT_EQ(cloudKitCode(failureOf(alice.privateDatabase->fetchRecord(root.recordID))),
        Code::unknownItem);
}

TEST_P(CloudDatabaseShares, UsersAreLookedUpByRecordName)
{
    const CloudKitShareParticipant found
        = awaitValue(alice.container->shareParticipant(bob.recordName));
    EXPECT_EQ(found.userRecordName, bob.recordName);
    EXPECT_NE(found.role, CloudKitShareRole::owner);
    EXPECT_EQ(
        cloudKitCode(failureOf(alice.container->shareParticipant("_nobody"))), Code::unknownItem);
    EXPECT_EQ(cloudKitCode(failureOf(bob.container->shareMetadata(
                  "https://www.icloud.com/share/00000000000000000000000000000000"))),
        Code::unknownItem);
    EXPECT_EQ(cloudKitCode(failureOf(bob.container->shareMetadata("https://example.com/share/x"))),
        Code::invalidArguments);
}

// The bound on writes, as a database made before it had none: an older setup on PostgreSQL, an
// older program on SQLite.
void dropTheBound(CloudDatabaseWorld& world)
{
    if (world.driver() == Driver::postgresql) {
        world.administer("DROP TRIGGER IF EXISTS ck_records_bound ON public.ck_records");
        return;
    }
    QSqlDatabase raw = world.rawConnection("admin");
    for (const char* trigger : { "ck_records_bound_insert", "ck_records_bound_update" }) {
        QSqlQuery query(raw);
        EXPECT_TRUE(query.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger)));
    }
}

TEST_P(CloudDatabaseShares, AnEditorsWritePastTheLimitIsRefused)
{
    share();
    changeBob(CloudKitSharePermission::readWrite);
    awaitDone(bob.container->accept(metadataFor(bob)));
    // The largest record the database takes, saved by the editor, reads back whole.
    const std::size_t room = saveLargest();
    EXPECT_EQ(fetch(alice.privateDatabase, savedRoot.recordID).bytes("ciphertext")->size(), room);

    // One byte more, written with the editor's own SQL client (on SQLite: by anyone who can open
    // the file), is refused by the database itself...
    QSqlDatabase raw = world().rawConnection("bob");
    EXPECT_FALSE(growRoot(raw));
    EXPECT_EQ(fetch(alice.privateDatabase, savedRoot.recordID).bytes("ciphertext")->size(), room);
    EXPECT_EQ(fetch(bob.sharedDatabase, bobsRoot).bytes("ciphertext")->size(), room);

    // ...and a program's write past it, a new record's too, is told that it is too large.
    createZone(bob, "mine");
    CloudDatabaseConnection connection(
        world().person("bob"), world().folder(), CloudDatabase::defaultRequestTimeout);
    const QByteArray tooLarge(static_cast<qsizetype>(CloudDatabaseFields::maximumSize) + 1, '\0');
    const auto codeOfWrite
        = [&connection](const char* sql, std::initializer_list<QVariant> values) {
              try {
                  connection.run(sql, values);
              } catch (const CloudKitError& error) {
                  return std::optional(error.code());
              }
              return std::optional<Code>();
          };
    EXPECT_EQ(
        codeOfWrite("INSERT INTO ck_records (container, owner, zone_name, record_name, "
                    "record_type, change_tag, fields) VALUES (?, ?, 'mine', 'new', 'X', 1, ?)",
            { QString::fromLatin1(containerIdentifier), QString::fromStdString(connection.login()),
                tooLarge }),
        Code::limitExceeded);
    EXPECT_EQ(codeOfWrite("UPDATE ck_records SET fields = ?, change_tag = change_tag + 1 "
                          "WHERE record_name = 'snapshot'",
                  { tooLarge }),
        Code::limitExceeded);
}

TEST_P(CloudDatabaseShares, ARootGrownBeforeTheBoundIsRefusedOnReadAndKept)
{
    share();
    changeBob(CloudKitSharePermission::readWrite);
    awaitDone(bob.container->accept(metadataFor(bob)));
    saveLargest();
    dropTheBound(world());
    QSqlDatabase raw = world().rawConnection("bob");
    ASSERT_TRUE(growRoot(raw));

    EXPECT_EQ(cloudKitCode(failureOf(alice.privateDatabase->fetchRecord(savedRoot.recordID))),
        Code::limitExceeded);
    EXPECT_EQ(
        cloudKitCode(failureOf(bob.sharedDatabase->fetchRecord(bobsRoot))), Code::limitExceeded);

    // The bound comes back, to the administrator's setup run again or to the next program that
    // opens the file, over the grown record, which stays as it was.
    if (GetParam() == Driver::postgresql) {
        world().administer(CloudDatabaseSchema::postgresqlSetup());
    } else {
        world().signIn("carol");
    }
    EXPECT_FALSE(growRoot(raw));
    QSqlQuery query(raw);
    ASSERT_TRUE(query.exec(
        QStringLiteral("SELECT length(fields) FROM ck_records WHERE record_name = 'snapshot'")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(
        query.value(0).toLongLong(), static_cast<qlonglong>(CloudDatabaseFields::maximumSize) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, CloudDatabaseShares, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
