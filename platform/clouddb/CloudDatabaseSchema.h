// CloudDatabaseSchema: the one schema of the cloud database, for SQLite and PostgreSQL alike: the
// users and their record names, the zones, the records with their change tags (a share is a record
// too, with its root, URL token, title and public permission), and the participants of shares.
// On PostgreSQL an administrator installs it once together with the access rules, which the
// server itself enforces for every login role; on SQLite the program creates it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clouddb/CloudDatabaseSetting.h"

namespace tallykeep::CloudDatabaseSchema {

inline constexpr int version = 1;
// The group role every person's login role joins on a PostgreSQL server.
inline constexpr std::string_view personRole = "tallykeep_person";

// What the database answers a write of record fields larger than any read takes in: the message
// of SQLite's refusal; PostgreSQL refuses with program_limit_exceeded.
inline constexpr std::string_view fieldsTooLarge = "record fields too large";

// The statements that create the tables when they do not exist yet, and record the version; on
// SQLite also the bound on the size of record fields, added to an older file as well.
std::vector<std::string> tables(CloudDatabaseSetting::Driver driver);
// For a PostgreSQL administrator's psql: the tables (in public), the person role, its privileges,
// the row-level security policies, the guards that keep a participant within its grant and the
// bound on the size of record fields; it takes the right to create in public from everyone else.
// It changes nothing when a table or function of its names belongs to another role than the one
// running it, or its tables carry a trigger, policy or rule it did not make; and its judge, which
// reads every place the server keeps a right, an ownership or a setting that reaches a person,
// refuses whatever a person may not have there (sql/judge/ says what, place by place), code
// a person can change that would run in the setup's own statements, and any of its objects that
// something running in those statements changed from what the setup meant to make. psql then stops
// and exits with a failure, however its ~/.psqlrc and options set it. Given to psql -c instead of
// its input, it fails before it runs anything. Running it again keeps the data and brings the rules
// of an older setup up to date.
std::string postgresqlSetup();
// The same as one statement, for a client that knows no psql commands.
std::string postgresqlSetupStatement();

// What the PostgreSQL setup makes in public, each of which it checks once its statements have run:
// its tables, each trigger with the function of the trigger's name, and its policies. A table's
// table is itself.
struct SetupObject {
    std::string_view kind; // "table", "trigger", "function" or "policy"
    std::string_view table;
    std::string_view name;
};
std::vector<SetupObject> setupObjects();

} // namespace tallykeep::CloudDatabaseSchema
