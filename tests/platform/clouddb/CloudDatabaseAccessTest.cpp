// The PostgreSQL server's own guard: a person connecting with a plain SQL client, as its own login
// role, gets no further than its grant: other people's private records stay invisible and
// unchangeable, a read-only participant cannot write or raise its permission, and a removed one
// sees nothing; operators of a person's own making change no guard, nobody acts as the group role
// of all persons, a person who holds a lock stalls the requests of others only briefly, and a
// schema one person names after another catches none of the other's statements.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "CloudDatabaseWorld.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {
namespace {

int rowsOf(QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    return query.next() ? query.value(0).toInt() : -1;
}

// Rows changed by the statement, or -1 when the server refused it.
int changedBy(QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    return query.exec(sql) ? query.numRowsAffected() : -1;
}

void execute(QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
}

// Refused outright, or allowed to touch no row at all.
bool changesNothing(QSqlDatabase& connection, const QString& sql)
{
    return changedBy(connection, sql) <= 0;
}

// Sends the requests to the worker all at once, the way requests of the app queue there, and
// awaits each in turn; notes the code each failed with, or none.
QCoro::Task<void> fetchAtOnce(std::shared_ptr<CloudKitDatabase> database, CloudKitRecordID id,
    int count, std::shared_ptr<std::vector<std::optional<CloudKitError::Code>>> codes)
{
    std::vector<QCoro::Task<CloudKitRecord>> requests;
    for (int request = 0; request < count; ++request) {
        requests.push_back(database->fetchRecord(id));
    }
    for (QCoro::Task<CloudKitRecord>& request : requests) {
        try {
            co_await std::move(request);
            codes->push_back(std::nullopt);
        } catch (const CloudKitError& error) {
            codes->push_back(error.code());
        }
    }
}

class CloudDatabaseAccess : public PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        world = std::make_unique<CloudDatabaseWorld>(Driver::postgresql);
        alice = world->signIn("alice");
        bob = world->signIn("bob");
        createZone(alice, "vault");
        CloudKitRecord root
            = CloudKitRecord::make("Snapshot", CloudKitRecordID { "snapshot", ownZone("vault") });
        root.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 1 }));
        const CloudKitRecord ownerState
            = CloudKitRecord::make("Owner", CloudKitRecordID { "owner-state", ownZone("vault") });
        share = CloudKitRecord::makeShare(root);
        CloudKitShareParticipant reader
            = awaitValue(alice.container->shareParticipant(bob.recordName));
        reader.permission = CloudKitSharePermission::readOnly;
        share.share->addParticipant(reader);
        const RecordResults results = save(alice.privateDatabase, { root, ownerState, share });
        share = savedOf(results, share.recordID);
        raw = world->rawConnection("bob");
    }

    std::unique_ptr<CloudDatabaseWorld> world;
    Person alice;
    Person bob;
    CloudKitRecord share;
    QSqlDatabase raw;
};

TEST_F(CloudDatabaseAccess, AnotherPersonsPrivateDatabaseStaysOutOfReach)
{
    // While bob's entry is pending bob sees the share, for its metadata, and bob's own entry;
    // nothing of alice's private database.
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_records")), 1);
    EXPECT_EQ(
        rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_records WHERE share_root IS NULL")), 0);
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_zones")), 0);
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_participants")), 1);
    EXPECT_EQ(changedBy(raw, QStringLiteral("UPDATE ck_records SET fields = '\\x00'")), 0);
    EXPECT_TRUE(changesNothing(
        raw, QStringLiteral("UPDATE ck_participants SET permission = 3, acceptance = 2")));
    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("INSERT INTO ck_records (container, owner, zone_name, "
                                 "record_name, record_type, change_tag, fields) SELECT container, "
                                 "owner, zone_name, 'planted', 'X', 1, '\\x00' FROM ck_zones")),
        0);
    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("INSERT INTO ck_zones (container, owner, zone_name) SELECT "
                                 "'iCloud.x', login, 'planted' FROM ck_users WHERE login <> "
                                 "current_user")),
        -1);
    EXPECT_EQ(changedBy(raw, QStringLiteral("DELETE FROM ck_records")), -1);
    EXPECT_EQ(changedBy(raw, QStringLiteral("CREATE TABLE planted (x int)")), -1);
}

TEST_F(CloudDatabaseAccess, AReadOnlyParticipantCannotWriteOrRaiseItsPermission)
{
    awaitDone(bob.container->accept(awaitValue(bob.container->shareMetadata(*share.share->url))));
    // The root, and the share for its metadata; never the owner's state.
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_records")), 2);
    EXPECT_EQ(rowsOf(raw,
                  QStringLiteral("SELECT count(*) FROM ck_records WHERE record_name = "
                                 "'owner-state'")),
        0);
    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("UPDATE ck_records SET fields = '\\x00', change_tag = "
                                 "change_tag + 1 WHERE record_name = 'snapshot'")),
        0);
    EXPECT_TRUE(changesNothing(raw, QStringLiteral("UPDATE ck_participants SET permission = 3")));
    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("INSERT INTO ck_participants SELECT container, owner, zone_name, "
                                 "share_name, login, 9, 3, 3, 2 FROM ck_participants")),
        -1);
    EXPECT_EQ(fetch(alice.privateDatabase, CloudKitRecordID { "snapshot", ownZone("vault") })
                  .number("revision"),
        1);
    EXPECT_EQ(fetch(alice.privateDatabase, share.recordID).share->participants.back().permission,
        CloudKitSharePermission::readOnly);
}

TEST_F(CloudDatabaseAccess, AnEditorChangesOnlyTheRootsFields)
{
    CloudKitRecord current = fetch(alice.privateDatabase, share.recordID);
    CloudKitShareParticipant editor = current.share->participants.back();
    editor.permission = CloudKitSharePermission::readWrite;
    current.share->addParticipant(editor);
    savedOf(save(alice.privateDatabase, { current }), current.recordID);
    awaitDone(bob.container->accept(awaitValue(bob.container->shareMetadata(*share.share->url))));

    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("UPDATE ck_records SET share_name = NULL, change_tag = "
                                 "change_tag + 1 WHERE record_name = 'snapshot'")),
        -1);
    EXPECT_EQ(
        changedBy(raw,
            QStringLiteral("UPDATE ck_records SET change_tag = 1 WHERE record_name = 'snapshot'")),
        -1);
    EXPECT_EQ(changedBy(raw,
                  QStringLiteral("UPDATE ck_records SET fields = '\\x00', change_tag = "
                                 "change_tag + 1 WHERE record_name = 'snapshot'")),
        1);
}

TEST_F(CloudDatabaseAccess, ARemovedParticipantSeesNothing)
{
    awaitDone(bob.container->accept(awaitValue(bob.container->shareMetadata(*share.share->url))));
    CloudKitRecord current = fetch(alice.privateDatabase, share.recordID);
    current.share->removeParticipant(current.share->participants.back());
    savedOf(save(alice.privateDatabase, { current }), current.recordID);

    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_records")), 0);
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_participants")), 0);
    EXPECT_EQ(changedBy(raw, QStringLiteral("UPDATE ck_participants SET acceptance = 2")), 0);
}

TEST_F(CloudDatabaseAccess, OperatorsAPersonDefinesChangeNoGuard)
{
    Person carol = world->signIn("carol");
    createZone(carol, "mine");
    CloudKitRecord current = fetch(alice.privateDatabase, share.recordID);
    CloudKitShareParticipant editor
        = awaitValue(alice.container->shareParticipant(carol.recordName));
    editor.permission = CloudKitSharePermission::readWrite;
    current.share->addParticipant(editor);
    savedOf(save(alice.privateDatabase, { current }), current.recordID);
    awaitDone(
        carol.container->accept(awaitValue(carol.container->shareMetadata(*share.share->url))));
    QSqlDatabase carolRaw = world->rawConnection("carol");
    const QString plant = QStringLiteral(
        "CREATE FUNCTION public.always(integer, integer) RETURNS boolean LANGUAGE sql "
        "AS 'SELECT true'");

    // A database made under PostgreSQL 14 lets everyone create in public; the setup takes that
    // back when it runs again.
    world->administer("GRANT CREATE ON SCHEMA public TO PUBLIC");
    world->administer(CloudDatabaseSchema::postgresqlSetup());
    EXPECT_EQ(changedBy(carolRaw, plant), -1);

    // Even where an administrator hands it out again, the guards compare with the server's own
    // operators.
    world->administer("GRANT CREATE ON SCHEMA public TO PUBLIC");
    execute(carolRaw, plant);
    execute(carolRaw,
        QStringLiteral("CREATE FUNCTION public.always(text, text) RETURNS boolean LANGUAGE sql "
                       "AS 'SELECT true'"));
    for (const char* type : { "integer", "text" }) {
        execute(carolRaw,
            QStringLiteral("CREATE OPERATOR public.= (LEFTARG = %1, RIGHTARG = %1, "
                           "FUNCTION = public.always)")
                .arg(QLatin1String(type)));
    }
    for (QSqlDatabase* connection : { &carolRaw, &raw }) {
        execute(*connection, QStringLiteral("SET search_path = public, pg_catalog"));
    }

    // The editor moves the owner's shared root into a zone of her own...
    EXPECT_EQ(changedBy(carolRaw,
                  QStringLiteral("UPDATE ck_records SET owner = session_user, zone_name = 'mine', "
                                 "change_tag = change_tag + 1 WHERE record_name = 'snapshot'")),
        -1);
    // ...and the pending reader accepts as an editor.
    EXPECT_EQ(
        changedBy(raw, QStringLiteral("UPDATE ck_participants SET acceptance = 2, permission = 3")),
        -1);

    EXPECT_EQ(fetch(alice.privateDatabase, CloudKitRecordID { "snapshot", ownZone("vault") })
                  .number("revision"),
        1);
    const CloudKitRecord stored = fetch(alice.privateDatabase, share.recordID);
    ASSERT_EQ(stored.share->participants.size(), 3U);
    EXPECT_EQ(stored.share->participants[1].permission, CloudKitSharePermission::readOnly);
    EXPECT_EQ(stored.share->participants[1].acceptanceStatus, CloudKitShareAcceptance::pending);
}

TEST_F(CloudDatabaseAccess, NoPersonActsAsTheGroupRole)
{
    QSqlDatabase aliceRaw = world->rawConnection("alice");
    const QString groupRole = QStringLiteral("SET ROLE %1")
                                  .arg(QLatin1String(CloudDatabaseSchema::personRole.data(),
                                      CloudDatabaseSchema::personRole.size()));
    execute(aliceRaw, groupRole);
    execute(raw, groupRole);

    EXPECT_EQ(changedBy(aliceRaw,
                  QStringLiteral("INSERT INTO ck_users (login, record_name) "
                                 "VALUES (current_user, '_group')")),
        -1);
    EXPECT_EQ(changedBy(aliceRaw,
                  QStringLiteral("INSERT INTO ck_zones (container, owner, zone_name) "
                                 "VALUES ('iCloud.x', current_user, 'shared-by-all')")),
        -1);
    // Under the group role each person is still themself, and sees only its own.
    EXPECT_EQ(rowsOf(aliceRaw,
                  QStringLiteral("SELECT count(*) FROM ck_zones WHERE owner = session_user")),
        1);
    EXPECT_EQ(rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_zones")), 0);
    EXPECT_EQ(
        rowsOf(raw, QStringLiteral("SELECT count(*) FROM ck_users WHERE login = current_user")), 0);
}

TEST_F(CloudDatabaseAccess, APersonsLockHoldsUpRequestsOnlyUntilTheirTimeout)
{
    world->setRequestTimeout(std::chrono::seconds(1));
    Person quick = world->signIn("alice");
    const CloudKitRecordID snapshot { "snapshot", ownZone("vault") };
    execute(raw, QStringLiteral("BEGIN"));
    execute(raw, QStringLiteral("LOCK TABLE ck_records IN ACCESS EXCLUSIVE MODE"));

    // Two requests queue on the one worker while bob holds the table.
    const auto codes = std::make_shared<std::vector<std::optional<CloudKitError::Code>>>();
    const std::exception_ptr failure = TaskRunner::finish(
        fetchAtOnce(quick.privateDatabase, snapshot, 2, codes), std::chrono::seconds(15));
    execute(raw, QStringLiteral("ROLLBACK"));

    EXPECT_FALSE(failure);
    EXPECT_EQ(*codes,
        (std::vector<std::optional<CloudKitError::Code>>(2, CloudKitError::Code::networkFailure)));
    // The lock gone, the next request goes through on the same connection.
    EXPECT_EQ(fetch(quick.privateDatabase, snapshot).number("revision"), 1);
}

// The default search path looks first in a schema named after the login. A person whom the
// administrator lets create schemas (after the setup, which refuses while one can) makes one
// named after another person, with tables of the setup's names that the other may use: the other
// person's app still reads and writes only the setup's tables.
TEST_F(CloudDatabaseAccess, ASchemaNamedAfterAPersonTakesNoneOfTheirRecords)
{
    const QString dora = QString::fromStdString(world->person("dora").service);
    const std::string mallory = world->person("mallory").service;
    world->administer("GRANT CREATE ON DATABASE " + world->databaseName() + " TO " + mallory);
    QSqlDatabase planter = world->rawConnection("mallory");
    execute(planter, QStringLiteral("CREATE SCHEMA %1").arg(dora));
    execute(planter, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %1").arg(dora));
    const QStringList tables { QStringLiteral("ck_schema"), QStringLiteral("ck_users"),
        QStringLiteral("ck_zones"), QStringLiteral("ck_records"),
        QStringLiteral("ck_participants") };
    for (const QString& table : tables) {
        execute(planter,
            QStringLiteral("CREATE TABLE %1.%2 (LIKE public.%2 INCLUDING ALL)").arg(dora, table));
        execute(planter, QStringLiteral("GRANT ALL ON %1.%2 TO %1").arg(dora, table));
    }
    execute(planter,
        QStringLiteral("INSERT INTO %1.ck_schema (version) VALUES (%2)")
            .arg(dora)
            .arg(CloudDatabaseSchema::version));

    Person person = world->signIn("dora");
    createZone(person, "vault");
    CloudKitRecord record
        = CloudKitRecord::make("Snapshot", CloudKitRecordID { "snapshot", ownZone("vault") });
    record.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 1 }));
    savedOf(save(person.privateDatabase, { record }), record.recordID);

    for (const QString& table : tables.mid(1)) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(
            rowsOf(planter, QStringLiteral("SELECT count(*) FROM %1.%2").arg(dora, table)), 0);
    }
    QSqlDatabase doraRaw = world->rawConnection("dora");
    EXPECT_EQ(rowsOf(doraRaw,
                  QStringLiteral("SELECT count(*) FROM public.ck_users WHERE login = %1")
                      .arg(QStringLiteral("'") + dora + QStringLiteral("'"))),
        1);
    EXPECT_EQ(rowsOf(doraRaw, QStringLiteral("SELECT count(*) FROM public.ck_zones")), 1);
    EXPECT_EQ(rowsOf(doraRaw, QStringLiteral("SELECT count(*) FROM public.ck_records")), 1);
    EXPECT_EQ(fetch(person.privateDatabase, record.recordID).number("revision"), 1);
}

} // namespace
} // namespace tallykeep::clouddbtest
