// The settings a person's logins start with, as the setup's judge reads them. Every setting a
// person could make for itself passes wherever it is stored, whatever case the statement that
// stored it used (the server keeps TimeZone, DateStyle and IntervalStyle in mixed case). The
// server's own settings (ALTER SYSTEM, its configuration files) reach every login and are judged as
// a stored setting is; changing them changes the server under every other test, so those tests run
// alone (their fixture's name ends in "Alone": tests/CMakeLists.txt) and always put it back.
#include <gtest/gtest.h>

#include <string>

#include "CloudDatabaseWorld.h"
#include "SetupCases.h"

namespace tallykeep::clouddbtest {
namespace {

using CloudDatabaseStoredSettings = PostgresTest;

// The server's own list of what a person may set for itself, walked on whichever release runs the
// test: each stored for the database with the value this session has, which the server accepts
// (but transaction_deferrable, which no login may start with). Then the time zone, in the case a
// person would type it, in the places that reach every login of a person.
TEST_F(CloudDatabaseStoredSettings, PassesEverySettingAPersonCouldMakeForItself)
{
    expectSetupOutcomes({
        { "every setting of the user context but row_security, for this database",
            "DO $$ DECLARE s record; BEGIN FOR s IN SELECT name FROM pg_catalog.pg_settings "
            "WHERE context = 'user' AND name <> 'row_security' LOOP BEGIN "
            "EXECUTE pg_catalog.format('ALTER DATABASE %I SET %I FROM CURRENT', "
            "pg_catalog.current_database(), s.name); "
            "EXCEPTION WHEN active_sql_transaction THEN NULL; END; END LOOP; END $$",
            nullptr },
        { "the time zone, date style and interval style in lower case, for this database",
            "ALTER DATABASE @DATABASE@ SET timezone = 'UTC'; "
            "ALTER DATABASE @DATABASE@ SET datestyle = 'ISO, DMY'; "
            "ALTER DATABASE @DATABASE@ SET intervalstyle = 'iso_8601'",
            nullptr },
        { "the time zone, for the person role", "ALTER ROLE tallykeep_person SET timezone = 'UTC'",
            nullptr, true },
        { "the time zone, for a person in this database",
            "ALTER ROLE @CAROL@ IN DATABASE @DATABASE@ SET timezone = 'UTC'", nullptr },
        { "the time zone, for every role", "ALTER ROLE ALL SET timezone = 'UTC'", nullptr, true },
    });
}

// The server's settings as ALTER SYSTEM leaves them, put back after the test however it ends.
class CloudDatabaseServerSettingsAlone : public PostgresTest {
protected:
    void TearDown() override
    {
        if (!IsSkipped()) {
            CloudDatabaseWorld world(Driver::postgresql, CloudDatabaseWorld::Setup::none);
            world.administer("ALTER SYSTEM RESET session_replication_role; "
                             "ALTER SYSTEM RESET lo_compat_privileges; "
                             "ALTER SYSTEM RESET row_security; "
                             "ALTER SYSTEM RESET TimeZone; "
                             "SELECT pg_catalog.pg_reload_conf()");
        }
        PostgresTest::TearDown();
    }
};

// session_replication_role = replica for the whole server turns the guards off in every login,
// a person's among them: the setup refuses while the server starts logins with it, and as soon as
// ALTER SYSTEM has stored it for the next reload. A superuser sees where it is stored; the
// database's owner, who may not read the server's files, is still told what to take back. A
// setting a person could make for itself, or one that spells out the server's default, passes.
// Each world starts without the setup, which such a server refuses, and the case's setup makes it;
// the server reads its files again before a new login's process starts.
TEST_F(CloudDatabaseServerSettingsAlone, RefusesWhatEveryLoginStartsWithAsAStoredSetting)
{
    const std::string guardsOff
        = "every role, each person among them, logs in with session_replication_role=replica "
          "(which turns the setup's guards off), a setting of the whole server, ";
    const std::string byAlterSystem = guardsOff
        + "which ALTER SYSTEM stored in postgresql.auto.conf: take it back (ALTER SYSTEM RESET "
          "session_replication_role; SELECT pg_catalog.pg_reload_conf(), each of which a "
          "superuser may run)";
    const std::string fromTheFiles = guardsOff
        + "from its configuration files: take it back where ALTER SYSTEM stored it (ALTER SYSTEM "
          "RESET session_replication_role; SELECT pg_catalog.pg_reload_conf(), each of which a "
          "superuser may run), or in the file that sets it, then have the server read it again";
    expectSetupOutcomes({
        { "stored by ALTER SYSTEM and read",
            "ALTER SYSTEM SET session_replication_role = replica; "
            "SELECT pg_catalog.pg_reload_conf()",
            byAlterSystem.c_str(), false, 0, 0, true },
        { "stored by ALTER SYSTEM and read, the database's owner running the setup",
            "ALTER DATABASE @DATABASE@ OWNER TO @DAVE@; "
            "ALTER SYSTEM SET session_replication_role = replica; "
            "SELECT pg_catalog.pg_reload_conf()",
            fromTheFiles.c_str(), false, 0, 0, true, "dave" },
        { "stored by ALTER SYSTEM for the next reload",
            "ALTER SYSTEM SET session_replication_role = replica", byAlterSystem.c_str(), false, 0,
            0, true },
        { "a person's own setting, and defaults spelled out",
            "ALTER SYSTEM SET TimeZone = 'UTC'; ALTER SYSTEM SET lo_compat_privileges = 'false'; "
            "ALTER SYSTEM SET row_security = yes; SELECT pg_catalog.pg_reload_conf()",
            nullptr, false, 0, 0, true },
    });
}

} // namespace
} // namespace tallykeep::clouddbtest
