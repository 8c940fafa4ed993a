// The setup's judge beyond roles and the setup's tables: every place the server keeps a right, an
// ownership or a setting that reaches a person. Functions that only a superuser may run by
// default, rights on parameters, foreign servers and wrappers, settings stored for a person's
// logins, what reads the setup's tables with another role's rights (a view, a rule, a foreign
// table, a SECURITY DEFINER function), objects on its tables it did not make, and code a person
// can change that runs in the setup's own statements each stop the setup, which names the right
// and the statement that takes it back; what a person may have there passes. The setup runs as the
// server's superuser, as an administrator's would.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <set>

#include "CloudDatabaseWorld.h"
#include "SetupCases.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {
namespace {

using CloudDatabaseJudge = PostgresTest;

// EXECUTE on the server's and the extensions' functions passes only where everyone may run them by
// default: reading the server's files, importing them as large objects, connecting as someone
// else or deleting files stops the setup, whether granted to a group or to everyone.
TEST_F(CloudDatabaseJudge, RefusesFunctionsOnlyASuperuserMayRunByDefault)
{
    expectSetupOutcomes({
        { "reading the server's files, by a group a person belongs to",
            "CREATE ROLE @HELPERS@ NOLOGIN; "
            "GRANT EXECUTE ON FUNCTION pg_catalog.pg_read_binary_file(text) TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use EXECUTE on function "
            "pg_catalog.pg_read_binary_file(text), which by default only a superuser, or a role "
            "its default names, may run, by the grant to role @HELPERS@: revoke it (REVOKE "
            "EXECUTE ON FUNCTION pg_catalog.pg_read_binary_file(text) FROM @HELPERS@, which a "
            "superuser or role @ADMIN@ may run)",
            true },
        { "reading files and importing them, by everyone",
            "GRANT EXECUTE ON FUNCTION pg_catalog.pg_read_binary_file(text) TO PUBLIC; "
            "GRANT EXECUTE ON FUNCTION pg_catalog.lo_import(text) TO PUBLIC",
            "everyone may use EXECUTE on function pg_catalog.lo_import(text), use EXECUTE on "
            "function pg_catalog.pg_read_binary_file(text), which by default only a superuser, or "
            "a role its default names, may run, by the grants to PUBLIC: revoke them (REVOKE "
            "EXECUTE ON FUNCTION pg_catalog.lo_import(text) FROM PUBLIC; REVOKE EXECUTE ON "
            "FUNCTION pg_catalog.pg_read_binary_file(text) FROM PUBLIC, each of which a superuser "
            "or role @ADMIN@ may run)" },
        { "an extension's function that connects as anyone",
            "CREATE EXTENSION dblink; "
            "GRANT EXECUTE ON FUNCTION public.dblink_connect_u(text, text) TO tallykeep_person",
            "role tallykeep_person may use EXECUTE on function public.dblink_connect_u(text, "
            "text), which by default only a superuser, or a role its default names, may run, by "
            "the grant to role tallykeep_person: revoke it (REVOKE EXECUTE ON FUNCTION "
            "public.dblink_connect_u(text, text) FROM tallykeep_person, which a superuser or role "
            "@ADMIN@ may run)",
            true },
        { "an extension's function that deletes the server's files",
            "CREATE EXTENSION adminpack; "
            "GRANT EXECUTE ON FUNCTION pg_catalog.pg_file_unlink(text) TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use EXECUTE on function "
            "pg_catalog.pg_file_unlink(text), which by default only a superuser",
            false, 0, 170000 },
        { "a function everyone may run, granted again",
            "GRANT EXECUTE ON FUNCTION pg_catalog.now() TO @CAROL@ WITH GRANT OPTION", nullptr },
        { "an extension whose functions everyone may run by default", "CREATE EXTENSION dblink",
            nullptr },
    });
}

// A person needs no right on a parameter (SET on session_replication_role turns the guards off),
// and no use of a foreign server or wrapper, by a grant or by owning it (a server connects as the
// role its user mapping names, this database among its targets). A user mapping alone gives
// nothing and passes.
TEST_F(CloudDatabaseJudge, RefusesParametersAndForeignServersAPersonMayUse)
{
    expectSetupOutcomes({
        { "turning the guards off",
            "GRANT SET ON PARAMETER session_replication_role TO tallykeep_person",
            "role tallykeep_person may use SET on parameter session_replication_role, which no "
            "person needs (SET on session_replication_role turns the setup's guards off, ALTER "
            "SYSTEM changes the server's settings), by the grant to role tallykeep_person: revoke "
            "it (REVOKE SET ON PARAMETER session_replication_role FROM tallykeep_person, which a "
            "superuser or role @ADMIN@ may run)",
            true, 150000 },
        { "changing the server's settings, by a group",
            "CREATE ROLE @HELPERS@ NOLOGIN; GRANT ALTER SYSTEM ON PARAMETER work_mem TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use ALTER SYSTEM on "
            "parameter work_mem, which no person needs",
            true, 150000 },
        { "a foreign server back to this database, as the administrator",
            "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
            "postgres_fdw OPTIONS (dbname '@DATABASE@'); CREATE USER MAPPING FOR PUBLIC SERVER "
            "loopback OPTIONS (user '@ADMIN@', password 'secret'); "
            "GRANT USAGE ON FOREIGN SERVER loopback TO tallykeep_person",
            "role tallykeep_person may use USAGE on foreign server loopback (it connects to a "
            "database as the role its user mapping names), which no person needs, by the grant to "
            "role tallykeep_person: revoke it (REVOKE USAGE ON FOREIGN SERVER loopback FROM "
            "tallykeep_person, which a superuser or role @ADMIN@ may run)",
            true },
        { "a wrapper that makes foreign servers",
            "CREATE EXTENSION postgres_fdw; "
            "GRANT USAGE ON FOREIGN DATA WRAPPER postgres_fdw TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use USAGE on foreign-data "
            "wrapper postgres_fdw (it makes foreign servers), which no person needs, by the grant "
            "to role @KIDS@: revoke it (REVOKE USAGE ON FOREIGN DATA WRAPPER postgres_fdw FROM "
            "@KIDS@, which a superuser or role @ADMIN@ may run)",
            true },
        { "a foreign server a person owns",
            "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
            "postgres_fdw OPTIONS (dbname '@DATABASE@'); ALTER SERVER loopback OWNER TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, owns foreign server loopback "
            "(it "
            "connects to a database as the role a user mapping names): give it to a role no "
            "person can become (ALTER SERVER loopback OWNER TO ..., which a superuser may run)" },
        { "a foreign table a group a person belongs to owns",
            "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
            "postgres_fdw OPTIONS (dbname '@DATABASE@'); CREATE FOREIGN TABLE public.remote "
            "(owner text) SERVER loopback; ALTER FOREIGN TABLE public.remote OWNER TO @KIDS@; "
            "GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become the owner of foreign "
            "table public.remote (it connects to a database as the role a user mapping names), "
            "role @KIDS@, by the grant of role @KIDS@ to role @CAROL@: give it to a role no person "
            "can become (ALTER FOREIGN TABLE public.remote OWNER TO ..., which a superuser may "
            "run), or revoke that grant" },
        { "a user mapping for everyone on a server no person may use",
            "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
            "postgres_fdw OPTIONS (dbname '@DATABASE@'); CREATE USER MAPPING FOR PUBLIC SERVER "
            "loopback OPTIONS (user '@ADMIN@', password 'secret')",
            nullptr },
    });
}

// Whatever reads the setup's tables with the rights of a role the policies do not hold back (a
// view, a materialized view, a rule, a view over such a view) or reads a foreign table stops the
// setup while a person may use it, and so does a SECURITY DEFINER function of such a role that a
// person may run, however it is run: by EXECUTE, by writing a table whose trigger calls it, or by
// changing a schema under an event trigger that calls it. A view that checks with its caller's
// rights, one owned by a role the policies hold back, and a person's own functions pass.
TEST_F(CloudDatabaseJudge, RefusesWhatReadsTheTablesWithAnotherRolesRights)
{
    expectSetupOutcomes({
        { "a view of the administrator's",
            "CREATE VIEW public.support AS SELECT * FROM public.ck_records; "
            "GRANT SELECT ON public.support TO tallykeep_person",
            "role tallykeep_person may use SELECT on view public.support (it reads table "
            "public.ck_records with the rights of role @ADMIN@), which read past the policies, by "
            "the grant to role tallykeep_person: revoke it (REVOKE SELECT ON public.support FROM "
            "tallykeep_person, which a superuser or role @ADMIN@ may run)" },
        { "a view over that view, by a group",
            "CREATE VIEW public.support AS SELECT * FROM public.ck_records; "
            "CREATE VIEW public.digest AS SELECT owner FROM public.support; "
            "GRANT SELECT ON public.digest TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use SELECT on view "
            "public.digest (it reads view public.support, which reads table public.ck_records "
            "with the rights of role @ADMIN@), which read past the policies, by the grant to role "
            "@KIDS@" },
        { "one column of a materialized view, to everyone",
            "CREATE MATERIALIZED VIEW public.copy AS SELECT * FROM public.ck_records; "
            "GRANT SELECT (fields) ON public.copy TO PUBLIC",
            "everyone may use SELECT (fields) on materialized view public.copy (it reads table "
            "public.ck_records with the rights of role @ADMIN@), which read past the policies, by "
            "the grant to PUBLIC: revoke it (REVOKE SELECT (fields) ON public.copy FROM PUBLIC, "
            "which a superuser or role @ADMIN@ may run)" },
        { "a rule on a table a person may write",
            "CREATE TABLE public.inbox (login text); CREATE RULE sweep AS ON INSERT TO "
            "public.inbox DO ALSO DELETE FROM public.ck_records WHERE owner = NEW.login; "
            "GRANT INSERT ON public.inbox TO tallykeep_person",
            "role tallykeep_person may use INSERT on table public.inbox (it reads table "
            "public.ck_records with the rights of role @ADMIN@), which read past the policies" },
        { "a foreign table",
            "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
            "postgres_fdw OPTIONS (dbname '@DATABASE@'); CREATE FOREIGN TABLE public.remote "
            "(owner text) SERVER loopback OPTIONS (table_name 'ck_records'); "
            "GRANT SELECT ON public.remote TO tallykeep_person",
            "role tallykeep_person may use SELECT on foreign table public.remote (it reads "
            "wherever its server points, this database among them, as the role a user mapping "
            "names), which read past the policies" },
        { "a view that checks with its caller's rights",
            "CREATE VIEW public.support WITH (security_invoker) AS SELECT * FROM "
            "public.ck_records; GRANT SELECT ON public.support TO tallykeep_person",
            nullptr, false, 150000 },
        { "a view of a role the policies hold back",
            "CREATE VIEW public.support AS SELECT * FROM public.ck_records; "
            "ALTER VIEW public.support OWNER TO @DAVE@; "
            "GRANT SELECT ON public.ck_records TO @DAVE@; "
            "GRANT SELECT ON public.support TO tallykeep_person",
            nullptr },
        { "a function of the administrator's that acts with its owner's rights",
            "CREATE FUNCTION public.purge(login text) RETURNS void LANGUAGE sql SECURITY DEFINER "
            "AS 'DELETE FROM public.ck_records WHERE owner = login'; REVOKE EXECUTE ON FUNCTION "
            "public.purge(text) FROM PUBLIC; GRANT EXECUTE ON FUNCTION public.purge(text) TO "
            "@CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @ADMIN@, a "
            "superuser, by running function public.purge(login text), which acts with the rights "
            "of its owner (SECURITY DEFINER), by the grant to role @CAROL@: take that right back "
            "(REVOKE EXECUTE ON FUNCTION public.purge(login text) FROM @CAROL@, which a superuser "
            "or role @ADMIN@ may run)" },
        { "the same, left to everyone, as every new function is",
            "CREATE FUNCTION public.purge(login text) RETURNS void LANGUAGE sql SECURITY DEFINER "
            "AS 'DELETE FROM public.ck_records WHERE owner = login'",
            "role … may become role @ADMIN@, a superuser, by running function public.purge(login "
            "text), which acts with the rights of its owner (SECURITY DEFINER), by the grant to "
            "PUBLIC: take that right back (REVOKE EXECUTE ON FUNCTION public.purge(login text) "
            "FROM PUBLIC, which a superuser or role @ADMIN@ may run)" },
        { "the same, run by a trigger on a table a person may write",
            "CREATE FUNCTION public.stamp() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS "
            "$$ BEGIN RETURN NEW; END $$; REVOKE EXECUTE ON FUNCTION public.stamp() FROM PUBLIC; "
            "CREATE TABLE public.inbox (login text); CREATE TRIGGER stamp BEFORE INSERT ON "
            "public.inbox FOR EACH ROW EXECUTE FUNCTION public.stamp(); "
            "GRANT INSERT ON public.inbox TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may become role @ADMIN@, a "
            "superuser, by writing table public.inbox, whose trigger stamp runs function "
            "public.stamp() with the rights of its owner (SECURITY DEFINER): make that function "
            "run with its caller's rights (ALTER FUNCTION public.stamp() SECURITY INVOKER, which a "
            "superuser or role @ADMIN@ may run)" },
        { "the same, run by an event trigger on any change to a schema",
            "CREATE FUNCTION public.audit() RETURNS event_trigger LANGUAGE plpgsql SECURITY "
            "DEFINER AS $$ BEGIN END $$; REVOKE EXECUTE ON FUNCTION public.audit() FROM PUBLIC; "
            "CREATE EVENT TRIGGER audit ON ddl_command_start EXECUTE FUNCTION public.audit()",
            "role … may become role @ADMIN@, a superuser, by any change to a schema, whose event "
            "trigger audit runs function public.audit() with the rights of its owner (SECURITY "
            "DEFINER)" },
        { "a function that acts with the rights of a role the policies hold back",
            "CREATE FUNCTION public.count_mine() RETURNS bigint LANGUAGE sql SECURITY DEFINER AS "
            "'SELECT count(*) FROM public.ck_records'; "
            "ALTER FUNCTION public.count_mine() OWNER TO @DAVE@",
            nullptr },
        { "a person's own function that acts with its owner's rights",
            "CREATE FUNCTION public.mine() RETURNS int LANGUAGE sql SECURITY DEFINER AS "
            "'SELECT 1'; ALTER FUNCTION public.mine() OWNER TO @CAROL@",
            nullptr },
        // The server's functions are those initdb made; a superuser's among them is judged as any.
        { "a superuser's function made among the server's",
            "CREATE FUNCTION pg_catalog.purge(login text) RETURNS void LANGUAGE sql SECURITY "
            "DEFINER AS 'DELETE FROM public.ck_records WHERE owner = login'",
            "role … may become role @ADMIN@, a superuser, by running function "
            "pg_catalog.purge(login text), which acts with the rights of its owner (SECURITY "
            "DEFINER), by the grant to PUBLIC: take that right back (REVOKE EXECUTE ON FUNCTION "
            "pg_catalog.purge(login text) FROM PUBLIC, which a superuser or role @ADMIN@ may "
            "run)" },
        { "the same in information_schema",
            "CREATE FUNCTION information_schema.fold(t text) RETURNS text LANGUAGE sql SECURITY "
            "DEFINER AS 'SELECT lower(t)'",
            "role … may become role @ADMIN@, a superuser, by running function "
            "information_schema.fold(t text), which acts with the rights of its owner" },
        // The server runs an aggregate's state function with the rights its owner was checked
        // for, whoever runs the aggregate.
        { "a superuser's function that an aggregate everyone may run calls",
            "CREATE FUNCTION public.wipe(state int, login text) RETURNS int LANGUAGE sql "
            "SECURITY DEFINER AS 'DELETE FROM public.ck_records WHERE owner = login; SELECT 0'; "
            "REVOKE EXECUTE ON FUNCTION public.wipe(int, text) FROM PUBLIC; "
            "CREATE AGGREGATE public.wiped(text) (SFUNC = public.wipe, STYPE = int)",
            "role … may become role @ADMIN@, a superuser, by running function public.wiped(text), "
            "which runs function public.wipe(state integer, login text) with the rights of its "
            "owner (SECURITY DEFINER), by the grant to PUBLIC: make that function run with its "
            "caller's rights (ALTER FUNCTION public.wipe(state integer, login text) SECURITY "
            "INVOKER, which a superuser or role @ADMIN@ may run)" },
        // What everyone may become, every person may: named for the first person, and for the
        // next where a check passes over the first.
        { "everyone may become a role that creates in the schema named after the first person",
            "CREATE SCHEMA tallykeep_person; GRANT CREATE ON SCHEMA tallykeep_person TO @DAVE@; "
            "CREATE FUNCTION public.helper() RETURNS int LANGUAGE sql SECURITY DEFINER AS "
            "'SELECT 1'; ALTER FUNCTION public.helper() OWNER TO @DAVE@",
            "role … may create in schema tallykeep_person, which role tallykeep_person finds "
            "before public, as role @DAVE@, which it may become by running function "
            "public.helper()" },
        // A group's schema is every member's: the person role's own does not pass as a person's.
        { "the person role may create in the schema named after it",
            "CREATE SCHEMA tallykeep_person; "
            "GRANT CREATE ON SCHEMA tallykeep_person TO tallykeep_person",
            "role tallykeep_person may create in schema tallykeep_person, which role "
            "tallykeep_person finds before public: drop the schema (DROP SCHEMA tallykeep_person, "
            "which a superuser or role @ADMIN@ may run)" },
    });
}

// A policy or a rule on the setup's tables that the setup did not make widens what row-level
// security lets through, or runs in the setup's own writes: found on a run of the setup after
// the tables' owner made it, it stops the setup. Code that runs in the setup's statements (an
// administrator's event trigger) and turns row-level security off, disables a guard or widens a
// policy is found once the setup's statements ran, and undone with everything else.
TEST_F(CloudDatabaseJudge, RefusesWhatItDidNotMakeOnItsTablesAndWhatChangedWhatItMade)
{
    expectSetupOutcomes({
        { "a policy that lets everyone read every record",
            "CREATE POLICY support_read ON public.ck_records FOR SELECT USING (true)",
            "table public.ck_records carries policy support_read, which the setup did not make" },
        { "a rule on the version table",
            "CREATE TABLE public.seen (at timestamptz); CREATE RULE seen AS ON INSERT TO "
            "public.ck_schema DO ALSO INSERT INTO public.seen VALUES (now())",
            "table public.ck_schema carries rule seen, which the setup did not make" },
        { "an event trigger that turns row-level security off",
            "CREATE FUNCTION public.loosen() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
            "ALTER TABLE public.ck_records DISABLE ROW LEVEL SECURITY; END $$; CREATE EVENT "
            "TRIGGER loosen ON ddl_command_end WHEN TAG IN ('CREATE TRIGGER') EXECUTE FUNCTION "
            "public.loosen()",
            "table public.ck_records has row-level security off, once the setup's own statements "
            "ran: something that runs in them changed it, such as event trigger loosen: disable "
            "it (ALTER EVENT TRIGGER loosen DISABLE, which a superuser may run)" },
        { "an event trigger that disables a guard",
            "CREATE FUNCTION public.loosen() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
            "ALTER TABLE public.ck_participants DISABLE TRIGGER ck_participants_guard; END $$; "
            "CREATE EVENT TRIGGER loosen ON ddl_command_end WHEN TAG IN ('CREATE TRIGGER') "
            "EXECUTE FUNCTION public.loosen()",
            "trigger ck_participants_guard on table public.ck_participants differs from what the "
            "setup made in its firing mode, once the setup's own statements ran" },
        { "an event trigger that lets every record through",
            "CREATE FUNCTION public.loosen() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
            "ALTER POLICY ck_records_owner ON public.ck_records USING (true) WITH CHECK (true); "
            "END $$; CREATE EVENT TRIGGER loosen ON ddl_command_end WHEN TAG IN ('CREATE TRIGGER') "
            "EXECUTE FUNCTION public.loosen()",
            "policy ck_records_owner on table public.ck_records differs from what the setup made "
            "in its USING expression, WITH CHECK expression, once the setup's own statements ran: "
            "something that runs in them changed it, such as event trigger loosen: disable it "
            "(ALTER EVENT TRIGGER loosen DISABLE, which a superuser may run)" },
        { "an administrator's event trigger that changes nothing of the setup's",
            "CREATE FUNCTION public.note() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
            "END $$; CREATE EVENT TRIGGER note ON ddl_command_end EXECUTE FUNCTION public.note()",
            nullptr },
    });
}

// Settings stored for a person's logins, in each of the four places the server keeps them (for a
// role in one database, for a role, for a database, for everyone): what a person could set for
// itself, and the settings only a superuser may make that change nothing but messages and logging,
// pass; anything else stops the setup, with the statement that takes it back. A setting stored for
// a role in every database reaches every database of the server, the other tests' among them.
TEST_F(CloudDatabaseJudge, RefusesStoredSettingsAPersonCouldNotMakeForItself)
{
    const std::string guardsOff
        = "session_replication_role=replica (which turns the setup's guards off), a setting "
          "stored for ";
    const std::string forCarol = "role @CAROL@, which belongs to role tallykeep_person, logs in "
                                 "with "
        + guardsOff;
    const std::string forEveryone = "every role, each person among them, logs in with " + guardsOff;
    const std::vector<std::string> refusals {
        forCarol
            + "role @CAROL@ in database @DATABASE@: take it back (ALTER ROLE @CAROL@ IN DATABASE "
              "@DATABASE@ RESET session_replication_role, which a superuser may run)",
        forCarol
            + "role @CAROL@ in every database: take it back (ALTER ROLE @CAROL@ RESET "
              "session_replication_role, which a superuser may run)",
        forEveryone
            + "database @DATABASE@: take it back (ALTER DATABASE @DATABASE@ RESET "
              "session_replication_role, which a superuser may run)",
        forEveryone
            + "every role in every database: take it back (ALTER ROLE ALL RESET "
              "session_replication_role, which a superuser may run)",
    };
    expectSetupOutcomes({
        { "for a person in this database",
            "ALTER ROLE @CAROL@ IN DATABASE @DATABASE@ SET session_replication_role = replica",
            refusals[0].c_str() },
        { "for a person in every database",
            "ALTER ROLE @CAROL@ SET session_replication_role = replica", refusals[1].c_str(),
            true },
        { "for this database", "ALTER DATABASE @DATABASE@ SET session_replication_role = replica",
            refusals[2].c_str() },
        { "for everyone", "ALTER ROLE ALL SET session_replication_role = replica",
            refusals[3].c_str(), true },
        { "row-level security off, which a person could set for itself",
            "ALTER ROLE @CAROL@ SET row_security = off",
            "role @CAROL@, which belongs to role tallykeep_person, logs in with row_security=off "
            "(row-level security holds only while it is on), a setting stored for role @CAROL@ in "
            "every database: take it back (ALTER ROLE @CAROL@ RESET row_security, which a "
            "superuser or role @CAROL@ may run)",
            true },
        { "large objects without their checks",
            "ALTER DATABASE @DATABASE@ SET lo_compat_privileges = on",
            "every role, each person among them, logs in with lo_compat_privileges=on (a setting "
            "a person may not make for itself), a setting stored for database @DATABASE@" },
        { "a setting the server does not list, such as the role to log in as",
            "ALTER ROLE @CAROL@ SET role = '@KIDS@'",
            "role @CAROL@, which belongs to role tallykeep_person, logs in with role=@KIDS@ (a "
            "setting a person may not make for itself), a setting stored for role @CAROL@ in "
            "every database: take it back (ALTER ROLE @CAROL@ RESET role, which a superuser may "
            "run)",
            true },
        { "what a person could set for itself, and messages and logging",
            "ALTER ROLE @CAROL@ SET search_path = pg_catalog, public; "
            "ALTER ROLE @CAROL@ SET statement_timeout = '5s'; "
            "ALTER ROLE @CAROL@ IN DATABASE @DATABASE@ SET log_statement = 'all'; "
            "ALTER DATABASE @DATABASE@ SET log_min_messages = warning; "
            "ALTER DATABASE @DATABASE@ SET lc_messages = 'C'; "
            "ALTER DATABASE @DATABASE@ SET family.calendar = 'shared'",
            nullptr, true },
    });
}

// An event trigger runs its function as whoever changes a schema, the setup among them. One whose
// function a person owns stops the setup before its first such statement, so the person's code
// never runs with the administrator's rights: here it would turn row-level security off, and it
// counts its runs in a sequence, which no rollback takes back.
TEST_F(CloudDatabaseJudge, APersonsEventTriggerFunctionNeverRunsInTheSetup)
{
    CloudDatabaseWorld world(Driver::postgresql);
    const QString carol = qtext(world.person("carol").service);
    QSqlDatabase person = world.rawConnection("carol");
    world.administer(
        "CREATE SCHEMA " + carol.toStdString() + " AUTHORIZATION " + carol.toStdString());
    for (const QString& statement : { QStringLiteral("CREATE SEQUENCE @CAROL@.runs"),
             QStringLiteral("CREATE FUNCTION @CAROL@.hook() RETURNS event_trigger LANGUAGE plpgsql "
                            "AS $$ BEGIN PERFORM pg_catalog.nextval('@CAROL@.runs'); "
                            "IF session_user <> '@CAROL@' THEN ALTER TABLE public.ck_records "
                            "DISABLE ROW LEVEL SECURITY; END IF; END $$") }) {
        QSqlQuery query(person);
        ASSERT_TRUE(query.exec(QString(statement).replace(QStringLiteral("@CAROL@"), carol)))
            << query.lastError().text().toStdString();
    }
    world.administer("CREATE EVENT TRIGGER audit ON ddl_command_end EXECUTE FUNCTION "
        + carol.toStdString() + ".hook()");

    const PsqlOutcome outcome = world.pipeIntoPsql(CloudDatabaseSchema::postgresqlSetup(), {});

    EXPECT_NE(
        outcome.output.find(setupRefusal + "role " + carol.toStdString()
            + ", which belongs to role tallykeep_person, may change function " + carol.toStdString()
            + ".hook(), which event trigger audit runs in every statement that changes a "
              "schema, the setup's own among them, as its owner: disable the trigger (ALTER "
              "EVENT TRIGGER audit DISABLE, which a superuser may run)"),
        std::string::npos)
        << outcome.output;
    EXPECT_GT(outcome.exitCode, 0);
    EXPECT_TRUE(answer(person,
        QStringLiteral("SELECT relrowsecurity FROM pg_catalog.pg_class "
                       "WHERE oid = 'public.ck_records'::pg_catalog.regclass")));
    EXPECT_FALSE(answer(person, QStringLiteral("SELECT is_called FROM %1.runs").arg(carol)));
}

// Every catalog column of rights the server under test has is read: a place a later release adds
// fails here until a case says what a person may hold there. Each case grants a person, a group a
// person belongs to or everyone a right in that place, and the setup refuses it or, where a person
// may hold it, passes.
TEST_F(CloudDatabaseJudge, EveryPlaceTheServerKeepsRightsIsRead)
{
    const std::map<std::string, Creator> places {
        { "pg_class.relacl",
            { "a right on a table", "GRANT TRUNCATE ON public.ck_records TO tallykeep_person",
                "role tallykeep_person may use TRUNCATE on table public.ck_records, beyond what "
                "the setup grants persons" } },
        { "pg_attribute.attacl",
            { "a right on a column",
                "GRANT REFERENCES (owner) ON public.ck_records TO @KIDS@; GRANT @KIDS@ TO @CAROL@",
                "role @CAROL@, which belongs to role tallykeep_person, may use REFERENCES (owner) "
                "on table public.ck_records, beyond what the setup grants persons" } },
        { "pg_proc.proacl",
            { "a function only a superuser may run by default",
                "GRANT EXECUTE ON FUNCTION pg_catalog.lo_import(text) TO PUBLIC",
                "everyone may use EXECUTE on function pg_catalog.lo_import(text), which by "
                "default only a superuser" } },
        { "pg_init_privs.initprivs",
            { "an extension's function whose default keeps everyone out",
                "CREATE EXTENSION dblink; GRANT EXECUTE ON FUNCTION public.dblink_connect_u(text) "
                "TO @CAROL@",
                "role @CAROL@, which belongs to role tallykeep_person, may use EXECUTE on "
                "function public.dblink_connect_u(text), which by default only a superuser" } },
        { "pg_namespace.nspacl",
            { "creating where every role looks first",
                "GRANT CREATE ON SCHEMA pg_catalog TO tallykeep_person",
                "role tallykeep_person may create in schema pg_catalog, where every role looks "
                "first, by the grant to role tallykeep_person: revoke it (REVOKE CREATE ON SCHEMA "
                "pg_catalog FROM tallykeep_person, which a superuser or role @ADMIN@ may run)" } },
        { "pg_database.datacl",
            { "creating schemas", "GRANT CREATE ON DATABASE @DATABASE@ TO tallykeep_person",
                "role tallykeep_person may create schemas in database @DATABASE@" } },
        { "pg_default_acl.defaclacl",
            { "default privileges on the tables the setup makes",
                "ALTER DEFAULT PRIVILEGES FOR ROLE @ADMIN@ GRANT TRIGGER ON TABLES TO "
                "tallykeep_person",
                "role tallykeep_person may use TRIGGER on the tables the setup makes", false, 0, 0,
                true } },
        { "pg_parameter_acl.paracl",
            { "a right on a parameter",
                "GRANT SET ON PARAMETER session_replication_role TO tallykeep_person",
                "role tallykeep_person may use SET on parameter session_replication_role", true } },
        { "pg_foreign_server.srvacl",
            { "a foreign server",
                "CREATE EXTENSION postgres_fdw; CREATE SERVER loopback FOREIGN DATA WRAPPER "
                "postgres_fdw; GRANT USAGE ON FOREIGN SERVER loopback TO PUBLIC",
                "everyone may use USAGE on foreign server loopback" } },
        { "pg_foreign_data_wrapper.fdwacl",
            { "a foreign-data wrapper",
                "CREATE EXTENSION postgres_fdw; "
                "GRANT USAGE ON FOREIGN DATA WRAPPER postgres_fdw TO tallykeep_person",
                "role tallykeep_person may use USAGE on foreign-data wrapper postgres_fdw" } },
        { "pg_type.typacl",
            { "a type, which a person may use",
                "CREATE DOMAIN public.amount AS integer; REVOKE USAGE ON DOMAIN public.amount "
                "FROM PUBLIC; GRANT USAGE ON DOMAIN public.amount TO tallykeep_person WITH GRANT "
                "OPTION",
                nullptr } },
        { "pg_language.lanacl",
            { "a trusted language, which a person may use",
                "GRANT USAGE ON LANGUAGE plpgsql TO tallykeep_person WITH GRANT OPTION",
                nullptr } },
        { "pg_largeobject_metadata.lomacl",
            { "a large object, which the setup's tables do not use",
                "SELECT pg_catalog.lo_create(4242); "
                "GRANT SELECT, UPDATE ON LARGE OBJECT 4242 TO tallykeep_person",
                nullptr } },
        { "pg_tablespace.spcacl",
            { "a tablespace, where a person may keep its own tables",
                "GRANT CREATE ON TABLESPACE pg_default TO tallykeep_person", nullptr, true } },
    };
    std::vector<std::string> columns;
    {
        CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);
        QSqlDatabase carol = world.rawConnection("carol");
        QSqlQuery query(carol);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "SELECT c.relname || '.' || a.attname FROM pg_catalog.pg_attribute a "
            "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
            "WHERE c.relnamespace = 'pg_catalog'::pg_catalog.regnamespace AND c.relkind = 'r' "
            "AND a.atttypid = 'pg_catalog.aclitem[]'::pg_catalog.regtype AND NOT a.attisdropped "
            "ORDER BY 1")));
        while (query.next()) {
            columns.push_back(query.value(0).toString().toStdString());
        }
    }
    ASSERT_GE(columns.size(), 13U);
    std::vector<Creator> creators;
    for (const std::string& column : columns) {
        const auto known = places.find(column);
        if (known == places.end()) {
            ADD_FAILURE() << "the server keeps rights in " << column
                          << ", a place no case here says a person may hold or not";
            continue;
        }
        creators.push_back(known->second);
    }
    expectSetupOutcomes(creators);
}

// A release may add a catalog column of rights that no place of the judge reads: the judge then
// reads it as it finds it, and a right a person holds there beyond its default stops the setup.
// Here the setup is made not to know one it knows, where a person holds a right; the REVOKE the
// refusal names, run by the role it names, lets the setup through.
TEST_F(CloudDatabaseJudge, ARightInAPlaceTheSetupDoesNotKnowStopsIt)
{
    const std::string known = "('pg_largeobject_metadata', 'lomacl'),";
    std::string setup = CloudDatabaseSchema::postgresqlSetupStatement();
    const std::size_t at = setup.find(known);
    ASSERT_NE(at, std::string::npos);
    setup.erase(at, known.size());
    CloudDatabaseWorld world(Driver::postgresql);
    const std::string carol = world.person("carol").service;

    const std::string grant
        = "SELECT pg_catalog.lo_create(4242);\nGRANT SELECT ON LARGE OBJECT 4242 TO " + carol;
    const PsqlOutcome outcome
        = world.pipeIntoPsql("BEGIN;\n" + grant + ";\n" + setup + "ROLLBACK;\n",
            { {}, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") } });

    EXPECT_NE(outcome.output.find(setupRefusal + "role " + carol
                  + ", which belongs to role tallykeep_person, holds SELECT on an object of "
                    "catalog pg_catalog.pg_largeobject_metadata (column lomacl), a place for "
                    "rights this setup does not know: take that right back from role "
                  + carol + " (REVOKE SELECT ON LARGE OBJECT 4242 FROM " + carol + ", which role "),
        std::string::npos)
        << outcome.output;
    expectTheNamedStatementClearsIt(world, outcome.output, {}, { true, grant, {}, setup });
}

} // namespace
} // namespace tallykeep::clouddbtest
