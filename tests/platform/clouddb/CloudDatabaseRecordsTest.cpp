// The cloud database's records on SQLite and on PostgreSQL: exact values, absent records and
// zones, atomic saves only if unchanged, forced lost races, and private databases kept apart.
#include <gtest/gtest.h>

#include <limits>

#include "CloudDatabaseWorld.h"

namespace tallykeep::clouddbtest {
namespace {

using Code = CloudKitError::Code;

// The zone is named as the caller's own, so the same ID means a different record in each person's
// private database.
CloudKitRecordID idIn(const std::string& zone, const std::string& name)
{
    return CloudKitRecordID { name, ownZone(zone) };
}

// The record carries no change tag, so saving it counts as making a new record and is refused when
// one with that ID exists. To change a stored record, a test starts from a saved copy or sets the
// tag itself.
CloudKitRecord counter(const CloudKitRecordID& id, std::int64_t value)
{
    CloudKitRecord record = CloudKitRecord::make("Counter", id);
    record.fields.insert_or_assign("value", CloudKitValue(value));
    return record;
}

using CloudDatabaseRecords = DriverTest;

TEST_P(CloudDatabaseRecords, SavedRecordsReadBackExactly)
{
    Person alice = world().signIn("alice");
    createZone(alice, "zone-a");
    const CloudKitRecordID id = idIn("zone-a", "record");
    CloudKitRecord record = CloudKitRecord::make("Kinds", id);
    // The two ends of the 64-bit range show up any detour through a narrower type or a double,
    // which cannot hold the largest value exactly.
    record.fields.insert_or_assign(
        "largest", CloudKitValue(std::numeric_limits<std::int64_t>::max()));
    record.fields.insert_or_assign(
        "smallest", CloudKitValue(std::numeric_limits<std::int64_t>::min()));
    record.fields.insert_or_assign("empty", CloudKitValue(Bytes {}));
    // Zero bytes at both ends and bytes that are not valid UTF-8 would be cut short or altered if
    // the value were handled as text.
    record.fields.insert_or_assign("bytes", CloudKitValue(Bytes { 0, 0xff, 0x80, 0 }));

    const CloudKitRecord saved = savedOf(save(alice.privateDatabase, { record }), id);
    ASSERT_TRUE(saved.changeTag.has_value());
    const CloudKitRecord stored = fetch(alice.privateDatabase, id);

    EXPECT_EQ(stored.recordType, "Kinds");
    EXPECT_EQ(stored.recordID, id);
    // The tag handed back by the save is the stored one, so a saved record can be changed and
    // saved again without a fetch.
    EXPECT_EQ(stored.changeTag, saved.changeTag);
    EXPECT_EQ(stored.fields, record.fields);
    EXPECT_EQ(saved.fields, record.fields);
    EXPECT_FALSE(stored.shareReference.has_value());
    // An empty value is still a value: it is not the same as none.
    EXPECT_NE(stored.bytes("empty"), nullptr);
    EXPECT_FALSE(stored.has("absent"));
    // Asking for a field as the wrong kind gives nothing rather than a conversion.
    EXPECT_EQ(stored.number("bytes"), std::nullopt);
}

TEST_P(CloudDatabaseRecords, AbsentRecordsAndZonesAreToldApart)
{
    Person alice = world().signIn("alice");
    EXPECT_EQ(cloudKitCode(failureOf(alice.privateDatabase->fetchRecord(idIn("none", "r")))),
        Code::zoneNotFound);
    createZone(alice, "zone-a");
    EXPECT_EQ(cloudKitCode(failureOf(alice.privateDatabase->fetchRecord(idIn("zone-a", "r")))),
        Code::unknownItem);
    // Saving a zone again changes nothing.
    createZone(alice, "zone-a");

    // Saving into a missing zone does not make the zone; the error is given for the record.
    const auto results = save(alice.privateDatabase, { counter(idIn("none", "r"), 1) });
    EXPECT_EQ(codeOf(results, idIn("none", "r")), Code::zoneNotFound);
}

TEST_P(CloudDatabaseRecords, AnAtomicSaveWithOneStaleRecordStoresNothing)
{
    Person alice = world().signIn("alice");
    createZone(alice, "zone-a");
    const CloudKitRecordID a = idIn("zone-a", "a");
    const CloudKitRecordID b = idIn("zone-a", "b");
    const CloudKitRecordID c = idIn("zone-a", "c");
    auto first = save(alice.privateDatabase, { counter(a, 1), counter(b, 1), counter(c, 1) });
    CloudKitRecord freshA = savedOf(first, a);
    CloudKitRecord staleB = savedOf(first, b);
    CloudKitRecord freshC = savedOf(first, c);
    // Another writer moves b on.
    CloudKitRecord newerB = staleB;
    newerB.fields.insert_or_assign("value", CloudKitValue(std::int64_t { 2 }));
    // The result is dropped on purpose: staleB keeps the tag of the first save, which this save
    // has just replaced.
    savedOf(save(alice.privateDatabase, { newerB }), b);

    // The loop goes over pointers so that it changes the three records themselves and not copies.
    for (CloudKitRecord* record : { &freshA, &staleB, &freshC }) {
        record->fields.insert_or_assign("value", CloudKitValue(std::int64_t { 9 }));
    }
    // The stale record stands in the middle, so a good one before it and a good one after it must
    // both be held back.
    const auto refused = save(alice.privateDatabase, { freshA, staleB, freshC });

    // Only b gets the real reason; the records refused along with it get batchRequestFailed.
    EXPECT_EQ(codeOf(refused, a), Code::batchRequestFailed);
    EXPECT_EQ(codeOf(refused, b), Code::serverRecordChanged);
    EXPECT_EQ(codeOf(refused, c), Code::batchRequestFailed);
    EXPECT_EQ(fetch(alice.privateDatabase, a).number("value"), 1);
    // b keeps the other writer's 2, not the 1 it began with nor the refused 9.
    EXPECT_EQ(fetch(alice.privateDatabase, b).number("value"), 2);
    EXPECT_EQ(fetch(alice.privateDatabase, c).number("value"), 1);
    // The refused save must leave the tag alone too, or freshA would have become stale without any
    // change to its value.
    EXPECT_EQ(fetch(alice.privateDatabase, a).changeTag, freshA.changeTag);
}

TEST_P(CloudDatabaseRecords, ARecordMadeTwiceLosesTheSecondTime)
{
    Person alice = world().signIn("alice");
    createZone(alice, "zone-a");
    const CloudKitRecordID id = idIn("zone-a", "r");
    savedOf(save(alice.privateDatabase, { counter(id, 1) }), id);

    // This second record has no tag although the ID is taken, so it is refused instead of
    // overwriting the first.
    const auto second = save(alice.privateDatabase, { counter(id, 2) });

    EXPECT_EQ(codeOf(second, id), Code::serverRecordChanged);
    EXPECT_EQ(fetch(alice.privateDatabase, id).number("value"), 1);
}

TEST_P(CloudDatabaseRecords, ForcedLossesFailTheNextCommitsOfThatRecord)
{
    Person alice = world().signIn("alice");
    createZone(alice, "zone-a");
    const CloudKitRecordID id = idIn("zone-a", "r");
    const CloudKitRecordID other = idIn("zone-a", "other");
    CloudKitRecord record = savedOf(save(alice.privateDatabase, { counter(id, 1) }), id);
    // The fault is set by record name and covers two commits, which the loop below uses up.
    alice.database->faults().loseNextCommits("r", 2);

    for (int loss = 0; loss < 2; ++loss) {
        // The record's tag is current, so nothing but the forced fault can make this save lose.
        // The other record is new and goes down with it.
        const auto lost = save(alice.privateDatabase, { counter(other, 5), record });
        EXPECT_EQ(codeOf(lost, id), Code::serverRecordChanged);
        EXPECT_EQ(codeOf(lost, other), Code::batchRequestFailed);
    }
    // Had either lost commit stored part of its batch, this record would be found.
    EXPECT_EQ(
        cloudKitCode(failureOf(alice.privateDatabase->fetchRecord(other))), Code::unknownItem);
    record.fields.insert_or_assign("value", CloudKitValue(std::int64_t { 3 }));
    // The tag from before the losses still works, which shows that they left the stored record
    // alone and that the third commit is no longer forced to fail.
    savedOf(save(alice.privateDatabase, { record }), id);
    EXPECT_EQ(fetch(alice.privateDatabase, id).number("value"), 3);
}

TEST_P(CloudDatabaseRecords, PrivateDatabasesBelongToTheirOwnerAlone)
{
    Person alice = world().signIn("alice");
    Person bob = world().signIn("bob");
    createZone(alice, "zone-a");
    const CloudKitRecordID aliceID = idIn("zone-a", "r");
    savedOf(save(alice.privateDatabase, { counter(aliceID, 1) }), aliceID);

    // In bob's database this ID means bob's own zone-a, which he has not made yet.
    EXPECT_EQ(
        cloudKitCode(failureOf(bob.privateDatabase->fetchRecord(aliceID))), Code::zoneNotFound);
    // This ID spells out alice as the zone's owner, and naming her must not open her zone to bob.
    const CloudKitRecordID byOwnerName { "r", CloudKitZoneID { "zone-a", alice.recordName } };
    EXPECT_EQ(
        cloudKitCode(failureOf(bob.privateDatabase->fetchRecord(byOwnerName))), Code::zoneNotFound);
    // Through the shared database only the roots of accepted shares can be seen.
    EXPECT_EQ(
        cloudKitCode(failureOf(bob.sharedDatabase->fetchRecord(byOwnerName))), Code::unknownItem);
    // Without an accepted share, a write is refused as not permitted, while the read above says
    // only that the item is unknown.
    EXPECT_EQ(codeOf(save(bob.sharedDatabase, { counter(byOwnerName, 7) }), byOwnerName),
        Code::permissionFailure);

    // Its owner may name the zone by its own record name too, from the first request on.
    auto aliceAgain = world().open("alice");
    // A newly opened container is used so that its very first request already names the zone by
    // alice's record name.
    const auto aliceDatabase = aliceAgain->container(containerIdentifier)->privateCloudDatabase();
    CloudKitRecord byName = counter(byOwnerName, 3);
    // The current tag makes this a change to the stored record; without it the save would be
    // refused as a second creation.
    byName.changeTag = fetch(alice.privateDatabase, aliceID).changeTag;
    EXPECT_EQ(savedOf(save(aliceDatabase, { byName }), byOwnerName).number("value"), 3);

    // The same zone name in bob's own database is bob's zone.
    createZone(bob, "zone-a");
    // The same ID is saved without a tag and accepted, because bob's zone holds no such record
    // yet.
    savedOf(save(bob.privateDatabase, { counter(aliceID, 2) }), aliceID);
    // Alice's 3 was saved under her record name and is read here under the own-zone ID, so both
    // spellings reach one record, and bob's 2 has not touched it.
    EXPECT_EQ(fetch(alice.privateDatabase, aliceID).number("value"), 3);
    EXPECT_EQ(fetch(bob.privateDatabase, aliceID).number("value"), 2);
}

TEST_P(CloudDatabaseRecords, UserRecordNamesAreStableAndDistinct)
{
    Person alice = world().signIn("alice");
    // A second sign-in of the same person must give the same record name, since zone IDs may carry
    // it as their owner.
    Person aliceAgain = world().signIn("alice");
    Person bob = world().signIn("bob");

    EXPECT_EQ(alice.recordName, aliceAgain.recordName);
    EXPECT_NE(alice.recordName, bob.recordName);
    EXPECT_FALSE(alice.recordName.empty());
    EXPECT_LE(alice.recordName.size(), 256U);
    EXPECT_EQ(awaitValue(alice.container->accountStatus()), CloudKitAccountStatus::available);
}

// Each test above runs once for each driver that drivers() lists.
INSTANTIATE_TEST_SUITE_P(
    Drivers, CloudDatabaseRecords, ::testing::ValuesIn(drivers()), driverTestName);

} // namespace
} // namespace tallykeep::clouddbtest
