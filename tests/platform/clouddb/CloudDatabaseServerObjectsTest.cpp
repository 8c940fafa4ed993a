// The setup's judge on what the server made itself: its own tables and views (the catalogs, their
// views, information_schema) and an extension's, on which a right beyond the default stops the
// setup, since they show what the policies hold back; and its own functions, which are those
// initdb or an extension made, not whatever lies in pg_catalog.
#include <gtest/gtest.h>

#include "CloudDatabaseWorld.h"
#include "SetupCases.h"

namespace tallykeep::clouddbtest {
namespace {

using CloudDatabaseServerObjects = PostgresTest;

// Each names the right and the statement that takes it back, whether the right is on a table or a
// column, granted to a person, to a group a person belongs to or to everyone.
TEST_F(CloudDatabaseServerObjects, RefusesRightsOnTheServersOwnTablesBeyondTheirDefaults)
{
    expectSetupOutcomes({
        { "every person's values, from the statistics of every column",
            "GRANT SELECT ON pg_catalog.pg_statistic TO tallykeep_person",
            "role tallykeep_person may use SELECT on table pg_catalog.pg_statistic, beyond the "
            "defaults of the server's own tables and views, which show every person's values, "
            "every role's password verifier and the passwords user mappings keep, by the grant to "
            "role tallykeep_person: revoke it (REVOKE SELECT ON TABLE pg_catalog.pg_statistic "
            "FROM tallykeep_person, which a superuser or role @ADMIN@ may run)",
            true },
        { "every role's password verifier, by columns granted to a group",
            "CREATE ROLE @HELPERS@ NOLOGIN; "
            "GRANT SELECT (rolname, rolpassword) ON pg_catalog.pg_authid TO @HELPERS@; "
            "GRANT @HELPERS@ TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use SELECT (rolname), "
            "SELECT (rolpassword) on table pg_catalog.pg_authid, beyond the defaults of the "
            "server's own tables and views, … by the grants to role @HELPERS@: revoke them (REVOKE "
            "SELECT (rolname), SELECT (rolpassword) ON TABLE pg_catalog.pg_authid FROM @HELPERS@, "
            "which a superuser or role @ADMIN@ may run)",
            true },
        { "the passwords user mappings keep, to everyone",
            "GRANT SELECT ON pg_catalog.pg_user_mapping TO PUBLIC",
            "everyone may use SELECT on table pg_catalog.pg_user_mapping, beyond the defaults of "
            "the server's own tables and views, … by the grant to PUBLIC: revoke it (REVOKE "
            "SELECT ON TABLE pg_catalog.pg_user_mapping FROM PUBLIC, which a superuser or role "
            "@ADMIN@ may run)" },
        { "a subscription's connection, by a column everyone else is kept from",
            "GRANT SELECT (subconninfo) ON pg_catalog.pg_subscription TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use SELECT (subconninfo) on "
            "table pg_catalog.pg_subscription, beyond the defaults" },
        { "an information_schema view that everyone else is kept from",
            "GRANT SELECT ON information_schema._pg_user_mappings TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use SELECT on view "
            "information_schema._pg_user_mappings, beyond the defaults … (REVOKE SELECT ON TABLE "
            "information_schema._pg_user_mappings FROM @CAROL@, which a superuser or role "
            "@ADMIN@ may run)" },
        { "an extension's view, beyond the predefined role its default names",
            "CREATE EXTENSION pg_buffercache; GRANT SELECT ON public.pg_buffercache TO @CAROL@",
            "role @CAROL@, which belongs to role tallykeep_person, may use SELECT on view "
            "public.pg_buffercache, beyond the defaults" },
        { "rights everyone holds by default, granted again",
            "GRANT SELECT ON pg_catalog.pg_class TO @CAROL@ WITH GRANT OPTION; "
            "GRANT SELECT (relname) ON pg_catalog.pg_class TO @CAROL@; "
            "GRANT SELECT (subname) ON pg_catalog.pg_subscription TO @CAROL@; "
            "GRANT SELECT ON information_schema.tables, pg_catalog.pg_stats TO @CAROL@",
            nullptr },
        { "an extension's view granted as its default does", "CREATE EXTENSION pg_buffercache",
            nullptr },
    });
}

// A function a superuser makes in pg_catalog after initdb is not the server's: it is judged as any
// other function, by whose rights it runs with, not by a default it never had.
TEST_F(CloudDatabaseServerObjects, JudgesASuperusersFunctionInTheCatalogsSchemaAsAnyOther)
{
    expectSetupOutcomes({
        { "a superuser's function that runs with its caller's rights",
            "CREATE FUNCTION pg_catalog.answer() RETURNS int LANGUAGE sql AS 'SELECT 42'; "
            "REVOKE EXECUTE ON FUNCTION pg_catalog.answer() FROM PUBLIC; "
            "GRANT EXECUTE ON FUNCTION pg_catalog.answer() TO @CAROL@",
            nullptr },
        { "a superuser's function that acts with its owner's rights, as everyone may run it",
            "CREATE FUNCTION pg_catalog.answer() RETURNS int LANGUAGE sql SECURITY DEFINER AS "
            "'SELECT 42'",
            "role … may become role @ADMIN@, a superuser, by running function "
            "pg_catalog.answer(), which acts with the rights of its owner (SECURITY DEFINER), by "
            "the grant to PUBLIC" },
    });
}

} // namespace
} // namespace tallykeep::clouddbtest
