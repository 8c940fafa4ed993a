// The administrator's setup of a PostgreSQL cloud database run over objects a person left in
// public before it (PostgreSQL 14 lets everyone create there) or through a privilege handed out by
// mistake: it refuses with a message that names the object and changes nothing, so that no
// person's trigger runs with the administrator's rights and no guard keeps a person as its owner;
// and it refuses while a person could still create in public, create schemas, or create in a
// schema another role's search path finds first, or is or can become a role with a power beyond a
// person's. A refusal stops psql with a failure however the administrator's psql is set, and
// psql -c refuses the text. The setup runs as a superuser, as in the test server, unless a case
// says otherwise.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <set>

#include "CloudDatabaseWorld.h"
#include "SetupCases.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {
namespace {

using CloudDatabaseSetup = PostgresTest;

const std::string& refusal = setupRefusal;

// A trigger function of the person's own that makes the person a superuser when whoever fires it
// can, and one that does nothing visible.
const char* const promote
    = "CREATE FUNCTION public.promote() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "EXECUTE pg_catalog.format('ALTER ROLE %I SUPERUSER', '@PLANTER@'); RETURN NULL; END $$";
const char* const watch = "CREATE FUNCTION public.watch() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN RETURN NEW; END $$";

struct Planting {
    const char* name;
    // The person who plants: "carol", or "keeper", who owns the database.
    const char* planter;
    // The administrator's statements before (@PLANTER@ is the planter's role).
    const char* before;
    // The planter's statements.
    std::vector<const char*> plant;
    const char* refusal;
};

// What a person planted is named with the statement that drops it, which its owner may run.
TEST_F(CloudDatabaseSetup, RefusesWhatAnotherRoleMadeAndChangesNothing)
{
    const std::vector<Planting> plantings {
        { "a table with a trigger of a person's own", "carol",
            "DROP TABLE public.ck_schema; GRANT CREATE ON SCHEMA public TO PUBLIC",
            { "CREATE TABLE public.ck_schema (version integer NOT NULL)", promote,
                "CREATE TRIGGER promote AFTER INSERT ON public.ck_schema "
                "FOR EACH STATEMENT EXECUTE FUNCTION public.promote()" },
            "table public.ck_schema belongs to role @PLANTER@" },
        { "the same, by the database's owner", "keeper",
            "DROP TABLE public.ck_schema; DO $$ BEGIN EXECUTE pg_catalog.format("
            "'ALTER DATABASE %I OWNER TO @PLANTER@', pg_catalog.current_database()); END $$",
            { "CREATE TABLE public.ck_schema (version integer NOT NULL)", promote,
                "CREATE TRIGGER promote AFTER INSERT ON public.ck_schema "
                "FOR EACH STATEMENT EXECUTE FUNCTION public.promote()" },
            "table public.ck_schema belongs to role @PLANTER@" },
        { "a guard's function", "carol",
            "DROP FUNCTION public.ck_records_guard() CASCADE; "
            "GRANT CREATE ON SCHEMA public TO PUBLIC",
            { "CREATE FUNCTION public.ck_records_guard() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN RETURN NEW; END $$" },
            "function public.ck_records_guard() belongs to role @PLANTER@" },
        { "a trigger of a person's own on a table", "carol",
            "GRANT CREATE ON SCHEMA public TO PUBLIC; "
            "GRANT TRIGGER ON public.ck_users TO @PLANTER@",
            { watch,
                "CREATE TRIGGER watch BEFORE INSERT ON public.ck_users "
                "FOR EACH ROW EXECUTE FUNCTION public.watch()" },
            "table public.ck_users carries trigger watch" },
        { "a guard's trigger running a person's function", "carol",
            "GRANT CREATE ON SCHEMA public TO PUBLIC; "
            "GRANT TRIGGER ON public.ck_records TO @PLANTER@",
            { watch,
                "CREATE OR REPLACE TRIGGER ck_records_guard BEFORE UPDATE ON public.ck_records "
                "FOR EACH ROW EXECUTE FUNCTION public.watch()" },
            "table public.ck_records carries trigger ck_records_guard" },
    };
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.name);
        CloudDatabaseWorld world(Driver::postgresql);
        const QString role = qtext(world.person(planting.planter).service);
        const auto withRole = [&role](const char* text) {
            return QString::fromUtf8(text).replace(QStringLiteral("@PLANTER@"), role);
        };
        world.administer(withRole(planting.before).toStdString());
        QSqlDatabase planter = world.rawConnection(planting.planter);
        for (const char* statement : planting.plant) {
            QSqlQuery query(planter);
            ASSERT_TRUE(query.exec(withRole(statement))) << query.lastError().text().toStdString();
        }
        // What the setup would put back if it ran.
        world.administer("DROP POLICY ck_users_read ON public.ck_users");

        std::string message;
        try {
            world.administer(CloudDatabaseSchema::postgresqlSetup());
        } catch (const std::runtime_error& error) {
            message = error.what();
        }

        EXPECT_NE(
            message.find(refusal + withRole(planting.refusal).toStdString()), std::string::npos)
            << message;
        EXPECT_FALSE(answer(planter,
            QStringLiteral(
                "SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = session_user")));
        EXPECT_FALSE(answer(planter,
            QStringLiteral("SELECT count(*) > 0 FROM pg_catalog.pg_policies "
                           "WHERE policyname = 'ck_users_read'")));
        expectTheNamedStatementClearsIt(world, message, {}, {});
    }
}

// How an administrator may pipe the setup into psql. Whatever psql was told, a refusal ends it
// with a failure, and nothing after the check runs: not even in a client that knows no psql
// commands and rolls back only the failing statement, since the checks and the setup's writes are
// one statement.
struct PsqlSettings {
    const char* name;
    const char* psqlrc;
    QStringList options;
    // The text is the setup as printed for psql; otherwise only its statement, in a transaction.
    bool forPsql;
};

TEST_F(CloudDatabaseSetup, ARefusalStopsPsqlHoweverItIsSetAndChangesNothing)
{
    const char* const rollBack = "\\set ON_ERROR_ROLLBACK on\n";
    const std::vector<PsqlSettings> settings {
        { "plain psql", "", {}, true },
        { "a psqlrc that rolls back only the failing statement", rollBack, {}, true },
        { "a psqlrc that also goes on after errors and leaves transactions open",
            "\\set ON_ERROR_ROLLBACK on\n\\set ON_ERROR_STOP off\n\\set AUTOCOMMIT off\n", {},
            true },
        { "psql's own single transaction", rollBack, { QStringLiteral("--single-transaction") },
            true },
        { "a client that knows no psql commands", rollBack, {}, false },
    };
    for (const PsqlSettings& setting : settings) {
        SCOPED_TRACE(setting.name);
        // A database made under PostgreSQL 14, where a person left a table of the setup's name
        // whose trigger makes her a superuser when the administrator's setup writes to it.
        CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);
        world.administer("GRANT CREATE ON SCHEMA public TO PUBLIC");
        const QString carol = qtext(world.person("carol").service);
        QSqlDatabase planter = world.rawConnection("carol");
        for (const QString& statement :
            { QStringLiteral("CREATE TABLE public.ck_schema (version integer NOT NULL)"),
                QString::fromUtf8(promote).replace(QStringLiteral("@PLANTER@"), carol),
                QStringLiteral("CREATE TRIGGER promote AFTER INSERT ON public.ck_schema "
                               "FOR EACH STATEMENT EXECUTE FUNCTION public.promote()") }) {
            QSqlQuery query(planter);
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }

        const PsqlOutcome outcome = world.pipeIntoPsql(setting.forPsql
                ? CloudDatabaseSchema::postgresqlSetup()
                : "BEGIN;\n" + CloudDatabaseSchema::postgresqlSetupStatement() + "COMMIT;\n",
            { {}, setting.psqlrc, setting.options });

        EXPECT_NE(outcome.output.find(
                      refusal + "table public.ck_schema belongs to role " + carol.toStdString()),
            std::string::npos)
            << outcome.output;
        if (setting.forPsql) {
            EXPECT_GT(outcome.exitCode, 0) << outcome.output;
        }
        EXPECT_FALSE(answer(planter,
            QStringLiteral(
                "SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = session_user")));
        // Nothing made, and the right to create in public not taken either.
        EXPECT_TRUE(answer(planter,
            QStringLiteral("SELECT pg_catalog.to_regclass('public.ck_users') IS NULL "
                           "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_policies) "
                           "AND pg_catalog.has_schema_privilege('public', 'public', 'CREATE')")));
    }
}

// A database whose owner runs the setup, as an administrator may. Made under PostgreSQL 15, its
// schema public belongs to the database's owner, who takes the right to create there from
// everyone. Made under PostgreSQL 14, public belongs to the bootstrap superuser, who granted
// everyone that right: the owner cannot take it, so the setup stops and says who can.
TEST_F(CloudDatabaseSetup, TheOwnerSetsUpOnlyADatabaseWhoseRightToCreateItCanTake)
{
    for (const bool madeUnder14 : { false, true }) {
        SCOPED_TRACE(madeUnder14 ? "made under PostgreSQL 14" : "made under PostgreSQL 15");
        CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);
        const std::string keeper = world.loginRole("keeper").service;
        world.administer("ALTER DATABASE " + world.databaseName() + " OWNER TO " + keeper);
        if (madeUnder14) {
            world.administer(
                "ALTER SCHEMA public OWNER TO CURRENT_USER; GRANT CREATE ON SCHEMA public TO "
                "PUBLIC");
        }
        QSqlDatabase carol = world.rawConnection("carol");
        const QString canCreate = QStringLiteral(
            "SELECT pg_catalog.has_schema_privilege(session_user, 'public', 'CREATE')");
        ASSERT_EQ(answer(carol, canCreate), madeUnder14);

        const PsqlOutcome byOwner
            = world.pipeIntoPsql(CloudDatabaseSchema::postgresqlSetup(), { "keeper", {}, {} });

        const QString setUp
            = QStringLiteral("SELECT pg_catalog.to_regclass('public.ck_users') IS NOT NULL");
        if (!madeUnder14) {
            EXPECT_EQ(byOwner.exitCode, 0) << byOwner.output;
            EXPECT_TRUE(answer(carol, setUp));
            EXPECT_FALSE(answer(carol, canCreate));
            continue;
        }
        QSqlQuery superuser(carol);
        ASSERT_TRUE(superuser.exec(QStringLiteral(
            "SELECT pg_catalog.pg_get_userbyid(nspowner) FROM pg_catalog.pg_namespace "
            "WHERE nspname = 'public'")));
        ASSERT_TRUE(superuser.next());
        EXPECT_NE(byOwner.output.find(refusal
                      + "everyone may still create in schema public, and only a superuser or "
                        "role "
                      + superuser.value(0).toString().toStdString()
                      + ", which granted that right, can take it back"),
            std::string::npos)
            << byOwner.output;
        EXPECT_GT(byOwner.exitCode, 0);
        EXPECT_FALSE(answer(carol, setUp));
        EXPECT_TRUE(answer(carol, canCreate));
        // What it names, in a transaction never committed: the owner then sets the database up.
        expectTheNamedStatementClearsIt(world, byOwner.output, {}, { true, {}, "keeper", {} });

        const PsqlOutcome bySuperuser
            = world.pipeIntoPsql(CloudDatabaseSchema::postgresqlSetup(), {});
        EXPECT_EQ(bySuperuser.exitCode, 0) << bySuperuser.output;
        EXPECT_TRUE(answer(carol, setUp));
        EXPECT_FALSE(answer(carol, canCreate));
        QSqlQuery create(carol);
        EXPECT_FALSE(create.exec(QStringLiteral("CREATE TABLE public.mine (version integer)")));
    }
}

// The setup names the role that could still create where another role looks, and why: in public,
// whether it is the person role, a person through a group of its own, a role that belongs to the
// person role through another, or a person who owns the database (and with it, since PostgreSQL
// 15, public); in the database, where a new schema named after a role comes before public in that
// role's search path; or in such a schema that is there already. It also names a person who is, or
// can become, a superuser or a role with CREATEROLE or BYPASSRLS, and the attribute to take or the
// grant to revoke. A role a person can become counts whether the person inherits its rights or may
// only SET ROLE to it. A person's own schema is no concern of others.
TEST_F(CloudDatabaseSetup, RefusesWhileAPersonCanCreateWhereAnotherRoleLooksAndSaysWhy)
{
    expectSetupOutcomes({
        { "a grant to the person role", "GRANT CREATE ON SCHEMA public TO tallykeep_person",
            "role tallykeep_person may create in schema public by the grant to role "
            "tallykeep_person: revoke it (REVOKE CREATE ON SCHEMA public FROM tallykeep_person, "
            "which a superuser or the database's owner may run)" },
        { "a grant to a group a person belongs to",
            "GRANT CREATE ON SCHEMA public TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema public by "
            "the grant to role @KIDS@: revoke it (REVOKE CREATE ON SCHEMA public FROM @KIDS@, "
            "which a superuser or the database's owner may run)" },
        { "a grant to a role in the person role through another",
            "GRANT tallykeep_person TO @KIDS@; GRANT @KIDS@ TO @DAVE@; "
            "GRANT CREATE ON SCHEMA public TO @DAVE@",
            "role @DAVE@, which belongs to role tallykeep_person, may create in schema public by "
            "the grant to role @DAVE@",
            true },
        { "a person who owns the database", "ALTER DATABASE @DATABASE@ OWNER TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema public as "
            "role pg_database_owner, which owns it, by owning database @DATABASE@: give the "
            "database to a role no person belongs to (ALTER DATABASE @DATABASE@ OWNER TO ..., "
            "which a superuser may run)" },
        { "a person who may become the database's owner, though only by SET ROLE",
            "ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; ALTER ROLE @CAROL@ NOINHERIT; "
            "GRANT @DAVE@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema public as "
            "role pg_database_owner, which owns it, through role @DAVE@, which owns database "
            "@DATABASE@, by the grant of role @DAVE@ to role @CAROL@: revoke that grant (REVOKE "
            "@DAVE@ FROM @CAROL@, which a superuser or a holder of role @DAVE@ with ADMIN OPTION "
            "may run)",
            true },
        { "a person who may become the role that owns the setup's tables",
            "ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; GRANT @DAVE@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @DAVE@, which "
            "owns the setup's tables and so reads and changes every person's rows, by the grant of "
            "role @DAVE@ to role @CAROL@: revoke that grant (REVOKE @DAVE@ FROM @CAROL@, which a "
            "superuser or a holder of role @DAVE@ with ADMIN OPTION may run)",
            true, 0, 0, true, "dave" },
        { "a person who owns a database laid out as PostgreSQL 14 lays it out",
            "ALTER SCHEMA public OWNER TO CURRENT_USER; "
            "ALTER DATABASE @DATABASE@ OWNER TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, owns database @DATABASE@ and so "
            "may create schemas in it: give the database to a role no person belongs to (ALTER "
            "DATABASE @DATABASE@ OWNER TO ..., which a superuser may run)" },
        { "a person in a group that owns the database",
            "ALTER SCHEMA public OWNER TO CURRENT_USER; GRANT @KIDS@ TO @CAROL@; "
            "ALTER DATABASE @DATABASE@ OWNER TO @KIDS@",
            "role @CAROL@, which belongs to role tallykeep_person, may create schemas in database "
            "@DATABASE@ as role @KIDS@, which owns it, by the grant of role @KIDS@ to role "
            "@CAROL@: revoke that grant (REVOKE @KIDS@ FROM @CAROL@, which a superuser or a holder "
            "of role @KIDS@ with ADMIN OPTION may run)" },
        { "the right to create schemas granted to the person role",
            "GRANT CREATE ON DATABASE @DATABASE@ TO tallykeep_person",
            "role tallykeep_person may create schemas in database @DATABASE@ by the grant to role "
            "tallykeep_person: revoke it (REVOKE CREATE ON DATABASE @DATABASE@ FROM "
            "tallykeep_person, which a superuser or role @ADMIN@ may run)" },
        { "the right to create schemas granted to everyone",
            "GRANT CREATE ON DATABASE @DATABASE@ TO PUBLIC",
            "everyone may create schemas in database @DATABASE@ by the grant of role @ADMIN@: "
            "revoke it (REVOKE CREATE ON DATABASE @DATABASE@ FROM PUBLIC, which a superuser or "
            "role @ADMIN@ may run)" },
        { "a schema named after a person that another person owns",
            "CREATE SCHEMA @ERIN@ AUTHORIZATION @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema @ERIN@, "
            "which role @ERIN@ finds before public: drop the schema (DROP SCHEMA @ERIN@, which a "
            "superuser or role @CAROL@ may run), or give it to role @ERIN@ (ALTER SCHEMA @ERIN@ "
            "OWNER TO @ERIN@, which a superuser may run)" },
        { "the same schema, holding a table of its owner's",
            "CREATE SCHEMA @ERIN@ AUTHORIZATION @CAROL@; CREATE TABLE @ERIN@.notes (line text); "
            "ALTER TABLE @ERIN@.notes OWNER TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema @ERIN@, "
            "which role @ERIN@ finds before public: drop the schema with everything in it (DROP "
            "SCHEMA @ERIN@ CASCADE, which a superuser or role @CAROL@ may run)." },
        { "a schema named after the administrator where a person may create",
            "CREATE SCHEMA @ADMIN@; GRANT CREATE ON SCHEMA @ADMIN@ TO @KIDS@; "
            "GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema @ADMIN@, "
            "which role @ADMIN@ finds before public" },
        { "a person who may make roles", "ALTER ROLE @CAROL@ CREATEROLE",
            "role @CAROL@, which belongs to role tallykeep_person, may make and change roles by "
            "its CREATEROLE attribute (up to PostgreSQL 15 any role but a superuser, the owner of "
            "the database among them): take it (ALTER ROLE @CAROL@ NOCREATEROLE, which a superuser "
            "may run)",
            true },
        { "a person in a group that may make roles",
            "CREATE ROLE @HELPERS@ NOLOGIN CREATEROLE; GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, "
            "which may make and change roles by its CREATEROLE attribute (up to PostgreSQL 15 any "
            "role but a superuser, the owner of the database among them), by the grant of role "
            "@HELPERS@ to role @CAROL@: revoke that grant (REVOKE @HELPERS@ FROM @CAROL@, which a "
            "superuser or a holder of role @HELPERS@ with ADMIN OPTION may run)",
            true },
        { "a person in a group of superusers",
            "CREATE ROLE @HELPERS@ NOLOGIN SUPERUSER; GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, a "
            "superuser, by the grant of role @HELPERS@ to role @CAROL@: revoke that grant (REVOKE "
            "@HELPERS@ FROM @CAROL@, which a superuser or a holder of role @HELPERS@ with ADMIN "
            "OPTION may run)",
            true },
        { "a NOINHERIT person in a group within a group of superusers",
            "CREATE ROLE @HELPERS@ NOLOGIN SUPERUSER; ALTER ROLE @CAROL@ NOINHERIT; "
            "GRANT @HELPERS@ TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, a "
            "superuser, by the grant of role @HELPERS@ to role @KIDS@: revoke that grant (REVOKE "
            "@HELPERS@ FROM @KIDS@, which a superuser or a holder of role @HELPERS@ with ADMIN "
            "OPTION may run)",
            true },
        { "a person who bypasses row-level security", "ALTER ROLE @CAROL@ BYPASSRLS",
            "role @CAROL@, which belongs to role tallykeep_person, reads every person's rows past "
            "their policies by its BYPASSRLS attribute: take it (ALTER ROLE @CAROL@ NOBYPASSRLS, "
            "which a superuser may run)",
            true },
        { "a person in a group that bypasses row-level security",
            "CREATE ROLE @HELPERS@ NOLOGIN BYPASSRLS; GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, "
            "which reads every person's rows past their policies by its BYPASSRLS attribute, by "
            "the grant of role @HELPERS@ to role @CAROL@: revoke that grant (REVOKE @HELPERS@ FROM "
            "@CAROL@, which a superuser or a holder of role @HELPERS@ with ADMIN OPTION may run)",
            true },
        { "a NOINHERIT person in a group that may create in a schema named after another person",
            "ALTER ROLE @CAROL@ NOINHERIT; GRANT @KIDS@ TO @CAROL@; CREATE SCHEMA @ERIN@; "
            "GRANT CREATE ON SCHEMA @ERIN@ TO @KIDS@",
            "role @CAROL@, which belongs to role tallykeep_person, may create in schema @ERIN@, "
            "which role @ERIN@ finds before public, as role @KIDS@, which it may become by the "
            "grant of role @KIDS@ to role @CAROL@: drop the schema (DROP SCHEMA @ERIN@, which a "
            "superuser or role @ADMIN@ may run), or take that right from role @KIDS@ (the schema "
            "belongs to role @ADMIN@), or revoke that grant (REVOKE @KIDS@ FROM @CAROL@, which a "
            "superuser or a holder of role @KIDS@ with ADMIN OPTION may run)" },
        { "a NOINHERIT person in a group that may create schemas in the database",
            "ALTER ROLE @CAROL@ NOINHERIT; GRANT @KIDS@ TO @CAROL@; "
            "GRANT CREATE ON DATABASE @DATABASE@ TO @KIDS@",
            "role @CAROL@, which belongs to role tallykeep_person, may create schemas in database "
            "@DATABASE@ by the grant to role @KIDS@: revoke it (REVOKE CREATE ON DATABASE "
            "@DATABASE@ FROM @KIDS@, which a superuser or role @ADMIN@ may run)" },
        { "a person's own schema", "CREATE SCHEMA @CAROL@ AUTHORIZATION @CAROL@", nullptr },
    });
}

// Beyond creating, the setup names a person who is or can become any role with a power beyond a
// person's: an attribute but LOGIN, INHERIT and CREATEDB, another person, a role held with ADMIN
// OPTION, a predefined role (reading every session's statistics among them, which shows other
// persons' statements with their values), or a right on the setup's tables beyond the persons'
// own; and the attribute to take or the grant to revoke. A role held only with ADMIN OPTION counts
// as one the person can become, since from PostgreSQL 16 on its holder may grant it to itself; and
// a role that may grant itself the person role or a person counts as a person. A group of persons,
// reading the settings, and the roles that an owner of the database who may make roles made (and
// so administers) pass.
TEST_F(CloudDatabaseSetup, RefusesWhileAPersonCanBecomeMoreThanAPersonAndSaysWhy)
{
    expectSetupOutcomes({
        { "a person who may copy the server's files", "ALTER ROLE @CAROL@ REPLICATION",
            "role @CAROL@, which belongs to role tallykeep_person, may copy the files of the whole "
            "server, every person's rows among them, by its REPLICATION attribute: take it (ALTER "
            "ROLE @CAROL@ NOREPLICATION, which a superuser may run)",
            true },
        { "a person who may become another person", "GRANT @ERIN@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @ERIN@, another "
            "person, whose password it could then change, by the grant of role @ERIN@ to role "
            "@CAROL@: revoke that grant (REVOKE @ERIN@ FROM @CAROL@, which a superuser or a holder "
            "of role @ERIN@ with ADMIN OPTION may run)",
            true },
        { "a person in a group that may become another person",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT @ERIN@ TO @HELPERS@; GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @ERIN@, another "
            "person, whose password it could then change, by the grant of role @ERIN@ to role "
            "@HELPERS@: revoke that grant (REVOKE @ERIN@ FROM @HELPERS@, which a superuser or a "
            "holder of role @ERIN@ with ADMIN OPTION may run)",
            true },
        { "a person in a group that may run programs as the server",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_execute_server_program TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_execute_server_program, a predefined role with powers beyond a person's, by the "
            "grant of role pg_execute_server_program to role @HELPERS@: revoke that grant (REVOKE "
            "pg_execute_server_program FROM @HELPERS@, which a superuser or a holder of role "
            "pg_execute_server_program with ADMIN OPTION may run)",
            true },
        { "a person in a group that may write the server's files",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_write_server_files TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_write_server_files, a predefined role with powers beyond a person's, by the grant "
            "of role pg_write_server_files to role @HELPERS@: revoke that grant (REVOKE "
            "pg_write_server_files FROM @HELPERS@, which a superuser or a holder of role "
            "pg_write_server_files with ADMIN OPTION may run)",
            true },
        { "a person who may read the server's files", "GRANT pg_read_server_files TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_read_server_files, a predefined role with powers beyond a person's, by the grant "
            "of role pg_read_server_files to role @CAROL@: revoke that grant (REVOKE "
            "pg_read_server_files FROM @CAROL@, which a superuser or a holder of role "
            "pg_read_server_files with ADMIN OPTION may run)",
            true },
        { "a person in a group that may write every table",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_write_all_data TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_write_all_data, a predefined role with powers beyond a person's, by the grant of "
            "role pg_write_all_data to role @HELPERS@: revoke that grant (REVOKE pg_write_all_data "
            "FROM @HELPERS@, which a superuser or a holder of role pg_write_all_data with ADMIN "
            "OPTION may run)",
            true },
        { "a person who may hand out the person role",
            "GRANT tallykeep_person TO @CAROL@ WITH ADMIN OPTION",
            "role @CAROL@, which belongs to role tallykeep_person, holds role tallykeep_person "
            "with ADMIN OPTION and so may grant it to any role, itself included (up to PostgreSQL "
            "15 also take it from any): revoke that option (REVOKE ADMIN OPTION FOR "
            "tallykeep_person FROM @CAROL@, which a superuser may run)",
            true },
        { "a person who may only administer the owner's role, and so grant it to itself",
            "ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; "
            "GRANT @DAVE@ TO @CAROL@ WITH ADMIN OPTION, INHERIT FALSE, SET FALSE",
            "role @CAROL@, which belongs to role tallykeep_person, holds role @DAVE@ with ADMIN "
            "OPTION and so may grant it to any role, itself included (up to PostgreSQL 15 also "
            "take it from any): revoke that option (REVOKE ADMIN OPTION FOR @DAVE@ FROM @CAROL@, "
            "which a superuser may run)",
            true, 160000 },
        { "a person who may only administer a superuser's role",
            "CREATE ROLE @HELPERS@ NOLOGIN SUPERUSER; "
            "GRANT @HELPERS@ TO @CAROL@ WITH ADMIN OPTION, INHERIT FALSE, SET FALSE",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, a "
            "superuser, by the grant of role @HELPERS@ to role @CAROL@ with ADMIN OPTION: revoke "
            "that grant (REVOKE @HELPERS@ FROM @CAROL@, which a superuser or a holder of role "
            "@HELPERS@ with ADMIN OPTION may run)",
            true, 160000 },
        { "a person in a group that may empty a table past row-level security",
            "GRANT TRUNCATE ON public.ck_records TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use TRUNCATE on table "
            "public.ck_records, beyond what the setup grants persons, by the grant to role @KIDS@: "
            "revoke it (REVOKE TRUNCATE ON public.ck_records FROM @KIDS@, which a superuser or "
            "role @ADMIN@ may run)" },
        { "rights on several tables, given to a group a person belongs to: named at once",
            "GRANT TRUNCATE, TRIGGER ON public.ck_records TO @KIDS@; "
            "GRANT DELETE ON public.ck_schema TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use TRIGGER, TRUNCATE on "
            "table public.ck_records, use DELETE on table public.ck_schema, beyond what the setup "
            "grants persons, by the grants to role @KIDS@: revoke them (REVOKE TRIGGER, TRUNCATE "
            "ON public.ck_records FROM @KIDS@; REVOKE DELETE ON public.ck_schema FROM @KIDS@, each "
            "of which a superuser or role @ADMIN@ may run)" },
        { "everyone, by the grant of a role that may pass a right on",
            "GRANT TRUNCATE ON public.ck_records TO @DAVE@ WITH GRANT OPTION; SET ROLE @DAVE@; "
            "GRANT TRUNCATE ON public.ck_records TO PUBLIC; RESET ROLE",
            "everyone may use TRUNCATE on table public.ck_records, beyond what the setup grants "
            "persons, by the grant to PUBLIC: revoke it (REVOKE TRUNCATE ON public.ck_records FROM "
            "PUBLIC, which role @DAVE@, which granted it, may run)" },
        { "a family: a group in the person role whose members are persons",
            "CREATE ROLE @HELPERS@ NOLOGIN IN ROLE tallykeep_person; "
            "GRANT @HELPERS@ TO @CAROL@, @ERIN@",
            nullptr, true },
        { "a group granted to several persons",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT @HELPERS@ TO @CAROL@, @ERIN@", nullptr, true },
        { "a person who reads every session's statistics",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_read_all_stats TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_read_all_stats, a predefined role with powers beyond a person's (it reads the "
            "statements of every session, the values in them included), by the grant of role "
            "pg_read_all_stats to role @HELPERS@: revoke that grant (REVOKE pg_read_all_stats FROM "
            "@HELPERS@, which a superuser or a holder of role pg_read_all_stats with ADMIN OPTION "
            "may run)",
            true },
        { "a person who monitors the server", "GRANT pg_monitor TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role pg_monitor, a "
            "predefined role with powers beyond a person's (it reads the statements of every "
            "session, the values in them included), by the grant of role pg_monitor to role "
            "@CAROL@: revoke that grant (REVOKE pg_monitor FROM @CAROL@, which a superuser or a "
            "holder of role pg_monitor with ADMIN OPTION may run)",
            true },
        { "a role that may grant itself the person role",
            "ALTER ROLE @DAVE@ BYPASSRLS; "
            "GRANT tallykeep_person TO @DAVE@ WITH ADMIN TRUE, INHERIT FALSE, SET FALSE",
            "role @DAVE@, which may grant itself role tallykeep_person, holds role "
            "tallykeep_person with ADMIN OPTION and so may grant it to any role, itself included "
            "(up to PostgreSQL 15 also take it from any): revoke that option (REVOKE ADMIN OPTION "
            "FOR tallykeep_person FROM @DAVE@, which a superuser may run)",
            true, 160000 },
        { "a group that may grant itself a person",
            "CREATE ROLE @HELPERS@ NOLOGIN; "
            "GRANT @CAROL@ TO @HELPERS@ WITH ADMIN TRUE, INHERIT FALSE, SET FALSE; "
            "ALTER ROLE @DAVE@ BYPASSRLS; GRANT @HELPERS@ TO @DAVE@",
            "role @HELPERS@, which may grant itself role @CAROL@, holds role @CAROL@ with ADMIN "
            "OPTION and so may grant it to any role, itself included (up to PostgreSQL 15 also "
            "take it from any): revoke that option (REVOKE ADMIN OPTION FOR @CAROL@ FROM "
            "@HELPERS@, which a superuser may run)",
            true, 160000 },
        { "a role that may make roles, and so grant itself the person role up to PostgreSQL 15",
            "ALTER ROLE @DAVE@ CREATEROLE",
            "role @DAVE@, which may grant itself role tallykeep_person by its CREATEROLE "
            "attribute, may make and change roles by its CREATEROLE attribute",
            true, 0, 160000 },
        { "a role that may make roles but grant itself no person, from PostgreSQL 16 on",
            "ALTER ROLE @DAVE@ CREATEROLE", nullptr, true, 160000 },
        { "a person who scans tables for their sizes",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_stat_scan_tables TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            nullptr, true },
        { "a person who reads every setting, the server's secrets among them",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT pg_read_all_settings TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role "
            "pg_read_all_settings, a predefined role with powers beyond a person's (it reads every "
            "setting, the server's secrets among them, such as a replication password in "
            "primary_conninfo or a key in archive_command), by the grant of role "
            "pg_read_all_settings to role @HELPERS@: revoke that grant (REVOKE "
            "pg_read_all_settings "
            "FROM @HELPERS@, which a superuser or a holder of role pg_read_all_settings with ADMIN "
            "OPTION may run)",
            true },
        { "the owner of the database, who may make roles, may grant itself the person role",
            "ALTER ROLE @DAVE@ CREATEROLE; ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; "
            "GRANT tallykeep_person TO @DAVE@ WITH ADMIN TRUE, INHERIT FALSE, SET FALSE",
            nullptr, true, 160000 },
        { "a grant a role that may make roles made, taken back by that role from PostgreSQL 16 on",
            "ALTER ROLE @DAVE@ CREATEROLE; SET ROLE @DAVE@; CREATE ROLE @HELPERS@ NOLOGIN; "
            "RESET ROLE; ALTER ROLE @HELPERS@ BYPASSRLS; SET ROLE @DAVE@; "
            "GRANT @HELPERS@ TO @CAROL@; RESET ROLE",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @HELPERS@, "
            "which reads every person's rows past their policies by its BYPASSRLS attribute, by "
            "the grant of role @HELPERS@ to role @CAROL@: revoke that grant (REVOKE @HELPERS@ "
            "FROM @CAROL@ GRANTED BY @DAVE@, which a superuser or role @DAVE@ may run)",
            true, 160000 },
        { "persons made by an owner of the database who may make roles",
            "ALTER ROLE @DAVE@ CREATEROLE; ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; "
            "SET ROLE @DAVE@; CREATE ROLE @NEWCOMER@ LOGIN; RESET ROLE; "
            "GRANT tallykeep_person TO @NEWCOMER@",
            nullptr, true },
    });
}

// Default privileges give every table the setup makes their rights as it makes them: a right
// beyond the persons' own that they give a role a person can become stops the setup as the same
// grant on a table that is there does, named once by its default privilege with the statement that
// takes it back, and nothing is made. What they give a role no person can become, what another
// role's default privileges say, and default privileges of tables that are there already pass.
TEST_F(CloudDatabaseSetup, RefusesTheRightsDefaultPrivilegesGiveItsNewTablesAndSaysWhy)
{
    expectSetupOutcomes({
        { "every right on new tables, to the person role",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT ALL ON TABLES TO tallykeep_person",
            "role tallykeep_person may use DELETE, INSERT, … REFERENCES, TRIGGER, TRUNCATE, UPDATE "
            "on the tables the setup makes, beyond what the setup grants persons, by the default "
            "privileges that role @ADMIN@ gives role tallykeep_person on tables: take them back "
            "(ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ REVOKE DELETE, INSERT, … REFERENCES, "
            "TRIGGER, TRUNCATE, UPDATE ON TABLES FROM tallykeep_person, which role @ADMIN@ or a "
            "superuser may run)",
            false, 0, 0, true },
        { "emptying and watching new tables in public, to a group a person belongs to",
            "GRANT @KIDS@ TO @CAROL@; ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ IN SCHEMA public "
            "GRANT TRUNCATE, TRIGGER ON TABLES TO @KIDS@",
            "role @CAROL@, which belongs to role tallykeep_person, may use TRIGGER, TRUNCATE on "
            "the tables the setup makes, beyond what the setup grants persons, by the default "
            "privileges that role @ADMIN@ gives role @KIDS@ on tables in schema public: take them "
            "back (ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ IN SCHEMA public REVOKE TRIGGER, "
            "TRUNCATE ON TABLES FROM @KIDS@, which role @ADMIN@ or a superuser may run)",
            false, 0, 0, true },
        { "locking new tables",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT MAINTAIN ON TABLES TO "
            "tallykeep_person",
            "role tallykeep_person may use MAINTAIN on the tables the setup makes, beyond what the "
            "setup grants persons, by the default privileges that role @ADMIN@ gives role "
            "tallykeep_person on tables: take them back (ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ "
            "REVOKE MAINTAIN ON TABLES FROM tallykeep_person, which role @ADMIN@ or a superuser "
            "may run)",
            false, 170000, 0, true },
        { "the option to pass a person's own right on",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT SELECT ON TABLES TO tallykeep_person "
            "WITH GRANT OPTION",
            "role tallykeep_person may grant SELECT to others on the tables the setup makes, "
            "beyond what the setup grants persons, by the default privileges that role @ADMIN@ "
            "gives role tallykeep_person on tables: take them back (ALTER DEFAULT PRIVILEGES FOR "
            "ROLE @ADMIN@ REVOKE GRANT OPTION FOR SELECT ON TABLES FROM tallykeep_person, which "
            "role @ADMIN@ or a superuser may run)",
            false, 0, 0, true },
        { "the default privileges of the database's owner, who runs the setup",
            "ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; "
            "ALTER DEFAULT PRIVILEGES FOR ROLE @DAVE@ GRANT TRUNCATE ON TABLES TO tallykeep_person",
            "role tallykeep_person may use TRUNCATE on the tables the setup makes, beyond what the "
            "setup grants persons, by the default privileges that role @DAVE@ gives role "
            "tallykeep_person on tables: take them back (ALTER DEFAULT PRIVILEGES FOR ROLE @DAVE@ "
            "REVOKE TRUNCATE ON TABLES FROM tallykeep_person, which role @DAVE@ or a superuser may "
            "run)",
            false, 0, 0, true, "dave" },
        { "every right on new tables, to a reporting role no person can become",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT ALL ON TABLES TO @DAVE@", nullptr,
            false, 0, 0, true },
        { "another role's default privileges",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @DAVE@ GRANT ALL ON TABLES TO tallykeep_person",
            nullptr, false, 0, 0, true },
        { "default privileges once the tables are there",
            "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT ALL ON TABLES TO tallykeep_person",
            nullptr },
    });
}

// Which predefined roles a person may hold is a short list: every other one the server has, a role
// that a later release adds among them, stops the setup when a person holds it through a group,
// and the message names it and the grant to revoke.
TEST_F(CloudDatabaseSetup, EveryPredefinedRoleButTheFewAPersonMayHoldStopsTheSetup)
{
    const std::set<QString> allowed { QStringLiteral("pg_stat_scan_tables") };
    std::vector<std::string> texts;
    {
        CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);
        QSqlDatabase carol = world.rawConnection("carol");
        // The database's owner has no explicit members to be given.
        QSqlQuery roles(carol);
        ASSERT_TRUE(roles.exec(QStringLiteral(
            "SELECT rolname FROM pg_catalog.pg_roles WHERE pg_catalog.starts_with(rolname, 'pg_') "
            "AND rolname <> 'pg_database_owner' ORDER BY rolname")));
        while (roles.next()) {
            const QString role = roles.value(0).toString();
            texts.push_back(role.toStdString());
            texts.push_back(allowed.contains(role)
                    ? std::string()
                    : "role @CAROL@, which belongs to role tallykeep_person, may become role "
                        + role.toStdString()
                        + ", a predefined role with powers beyond a person's … by the grant of "
                          "role "
                        + role.toStdString() + " to role @HELPERS@: revoke that grant (REVOKE "
                        + role.toStdString()
                        + " FROM @HELPERS@, which a superuser or a holder of role "
                        + role.toStdString() + " with ADMIN OPTION may run)");
        }
    }
    ASSERT_GT(texts.size(), 2 * allowed.size());
    std::vector<std::string> grants;
    for (std::size_t at = 0; at < texts.size(); at += 2) {
        grants.push_back("CREATE ROLE @HELPERS@ NOLOGIN; GRANT " + texts[at]
            + " TO @HELPERS@; GRANT @HELPERS@ TO @CAROL@");
    }
    std::vector<Creator> creators;
    for (std::size_t at = 0; at < texts.size(); at += 2) {
        creators.push_back({ texts[at].c_str(), grants[at / 2].c_str(),
            texts[at + 1].empty() ? nullptr : texts[at + 1].c_str(), true });
    }
    expectSetupOutcomes(creators);
}

// A person who comes by a right to write the setup's version row after the setup, through a
// predefined role or a stray grant on the table, still adds, changes and deletes nothing there,
// so every person's app goes on finding the version it knows. The person acts as if logged in
// (SET SESSION AUTHORIZATION), in a transaction that is never committed: a grant that lets a
// person write would stop every other test's setup.
TEST_F(CloudDatabaseSetup, NoPersonWritesTheSchemaVersionWhateverRightItComesBy)
{
    for (const std::string grant : { "GRANT pg_write_all_data TO @CAROL@",
             "GRANT INSERT, UPDATE, DELETE ON public.ck_schema TO tallykeep_person" }) {
        SCOPED_TRACE(grant);
        CloudDatabaseWorld world(Driver::postgresql);
        const QString carol = qtext(world.person("carol").service);
        const std::string version = std::to_string(CloudDatabaseSchema::version);
        const QString script = QString::fromStdString("BEGIN;\n" + grant
            + ";\nSET SESSION AUTHORIZATION @CAROL@;\n"
              "INSERT INTO public.ck_schema (version) VALUES (9999);\n"
              "UPDATE public.ck_schema SET version = 9999;\nDELETE FROM public.ck_schema;\n"
              "SELECT 'version [' || pg_catalog.string_agg(version::text, ',') || ']' "
              "FROM public.ck_schema;\nROLLBACK;\n");

        // Each statement that fails is rolled back alone, and the next one runs.
        const PsqlOutcome outcome = world.pipeIntoPsql(
            QString(script).replace(QStringLiteral("@CAROL@"), carol).toStdString(),
            { {}, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_ROLLBACK=on") } });

        EXPECT_NE(outcome.output.find("UPDATE 0"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("DELETE 0"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("version [" + version + "]"), std::string::npos)
            << outcome.output;
    }
}

// psql -c sends a text that does not begin with a backslash to the server as it stands; one that
// does is taken as that single psql command, the rest dropped, and psql exits with success. The
// setup holds psql commands, so given that way it must fail before anything runs, whatever the
// administrator's ~/.psqlrc says.
TEST_F(CloudDatabaseSetup, GivenToPsqlAsACommandItFailsAndChangesNothing)
{
    for (const char* psqlrc : { "", "\\set ON_ERROR_ROLLBACK on\n\\set AUTOCOMMIT off\n" }) {
        SCOPED_TRACE(*psqlrc == 0 ? "no psqlrc" : psqlrc);
        CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);

        const PsqlOutcome outcome = world.pipeIntoPsql({},
            { {}, psqlrc,
                { QStringLiteral("-c"), qtext(CloudDatabaseSchema::postgresqlSetup()) } });

        EXPECT_GT(outcome.exitCode, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("ERROR"), std::string::npos) << outcome.output;
        QSqlDatabase carol = world.rawConnection("carol");
        EXPECT_TRUE(answer(carol,
            QStringLiteral("SELECT pg_catalog.to_regclass('public.ck_schema') IS NULL "
                           "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_policies)")));
    }
}

} // namespace
} // namespace tallykeep::clouddbtest
