// The tables, and the access rules a PostgreSQL server enforces. The SQL itself lives in sql/, one
// file for each part of the setup and one for each place the judge reads; this file puts the
// parts together and fills in the names they share.
#include "clouddb/CloudDatabaseSchema.h"

#include <array>
#include <utility>

#include "clouddb/CloudDatabaseFields.h"
#include "clouddb/CloudDatabaseSql.h"

namespace tallykeep::CloudDatabaseSchema {
namespace {

namespace Sql = CloudDatabaseSql;

std::string replaced(std::string text, std::string_view name, std::string_view value)
{
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

// A file's text as it goes inside another's, without the line break that ends it.
std::string inner(std::string_view file)
{
    while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) {
        file.remove_suffix(1);
    }
    return std::string(file);
}

// The text without the lines that only comment on it: the setup is one statement, and psql
// takes it as one argument (psql -c), which the system bounds. The files keep the comments.
std::string withoutComments(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + from, end - from);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos || line.substr(first, 2) != "--") {
            kept += line;
        }
        from = end;
    }
    return kept;
}

std::string filled(
    std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values)
{
    for (const auto& [name, value] : values) {
        text = replaced(std::move(text), name, value);
    }
    return text;
}

// The objects the setup makes in public: each table with the rights the setup grants persons on
// it (row-level security then says which rows), the only triggers and policies its tables carry,
// each trigger running the function of its own name.
struct SetupTable {
    std::string_view name;
    std::string_view personRights;
};
struct TableObject {
    std::string_view table;
    std::string_view name;
};
// A trigger's kind as the catalog keeps it (pg_trigger.tgtype): its level, timing and events.
struct SetupTrigger {
    std::string_view table;
    std::string_view name;
    int type;
};
constexpr int forEachRow = 1;
constexpr int before = 2;
constexpr int onInsert = 4;
constexpr int onUpdate = 16;
constexpr std::array<SetupTable, 5> setupTables { SetupTable { "ck_schema", "SELECT" },
    SetupTable { "ck_users", "SELECT, INSERT" }, SetupTable { "ck_zones", "SELECT, INSERT" },
    SetupTable { "ck_records", "SELECT, INSERT, UPDATE" },
    SetupTable { "ck_participants", "SELECT, INSERT, UPDATE" } };
constexpr std::array<SetupTrigger, 3> setupTriggers {
    SetupTrigger { "ck_records", "ck_records_bound", forEachRow | before | onInsert | onUpdate },
    SetupTrigger { "ck_records", "ck_records_guard", forEachRow | before | onUpdate },
    SetupTrigger { "ck_participants", "ck_participants_guard", forEachRow | before | onUpdate }
};
constexpr std::array<TableObject, 11> setupPolicies { TableObject { "ck_schema", "ck_schema_read" },
    TableObject { "ck_users", "ck_users_read" }, TableObject { "ck_users", "ck_users_join" },
    TableObject { "ck_zones", "ck_zones_owner" }, TableObject { "ck_records", "ck_records_owner" },
    TableObject { "ck_records", "ck_records_read_root" },
    TableObject { "ck_records", "ck_records_write_root" },
    TableObject { "ck_records", "ck_records_read_share" },
    TableObject { "ck_participants", "ck_participants_owner" },
    TableObject { "ck_participants", "ck_participants_self" },
    TableObject { "ck_participants", "ck_participants_accept" } };

std::string quoted(std::string_view name)
{
    return "'" + std::string(name) + "'";
}

// The names as an SQL list ('a', 'b'), or as VALUES rows ('a'), ('b').
template <class Item, std::size_t count, class Field>
std::string listOf(const std::array<Item, count>& items, Field field, bool rows)
{
    std::string list;
    for (const Item& item : items) {
        const std::string value = field(item);
        list += (list.empty() ? "" : ", ") + (rows ? "(" + value + ")" : value);
    }
    return list;
}

// The body of a trigger's function as the setup writes it, between its dollar quotes: what the
// server keeps as the function's source.
std::string functionBody(std::string_view name)
{
    for (const std::string_view file : { Sql::postgresql_guards_sql, Sql::postgresql_bound_sql }) {
        const std::size_t at = file.find("FUNCTION public." + std::string(name) + "()");
        if (at != std::string_view::npos) {
            const std::size_t from = file.find("$$", at) + 2;
            return std::string(file.substr(from, file.find("$$", from) - from));
        }
    }
    return {};
}

// The setup's policies made again, each under its name with _meant added.
std::string policyCopies()
{
    std::string text = inner(Sql::postgresql_policies_sql);
    for (const TableObject& policy : setupPolicies) {
        text = replaced(std::move(text), policy.name, std::string(policy.name) + "_meant");
    }
    return text;
}

std::string access()
{
    std::string text;
    for (const SetupTable& table : setupTables) {
        const std::string name = "public." + std::string(table.name);
        text += "REVOKE ALL ON " + name + " FROM PUBLIC;\nGRANT " + std::string(table.personRights)
            + " ON " + name + " TO " + std::string(personRole) + ";\nALTER TABLE " + name
            + " ENABLE ROW LEVEL SECURITY;\n";
    }
    return text;
}

std::string forDriver(std::string text, CloudDatabaseSetting::Driver driver)
{
    const bool postgresql = driver == CloudDatabaseSetting::Driver::postgresql;
    return filled(std::move(text),
        { { "@INT64@", postgresql ? "BIGINT" : "INTEGER" },
            { "@BYTES@", postgresql ? "BYTEA" : "BLOB" }, { "@VERSION@", std::to_string(version) },
            { "@FIELDS_LIMIT@", std::to_string(CloudDatabaseFields::maximumSize) },
            { "@FIELDS_TOO_LARGE@", std::string(fieldsTooLarge) },
            { "@SCHEMA@", postgresql ? "public." : "" } });
}

// The statements of a file, each ending with a semicolon at the end of its line.
void appendStatements(std::vector<std::string>& statements, std::string_view file)
{
    for (std::size_t from = 0; from < file.size();) {
        std::size_t end = file.find(";\n", from);
        if (end == std::string_view::npos) {
            end = file.size();
        }
        const std::string statement = inner(file.substr(from, end - from));
        if (statement.find_first_not_of(" \n") != std::string::npos) {
            statements.push_back(statement);
        }
        from = end + 2;
    }
}

} // namespace

std::vector<std::string> tables(CloudDatabaseSetting::Driver driver)
{
    std::vector<std::string> statements;
    appendStatements(statements, forDriver(std::string(Sql::tables_sql), driver));
    if (driver == CloudDatabaseSetting::Driver::sqlite) {
        appendStatements(statements, forDriver(std::string(Sql::sqlite_bound_sql), driver));
    }
    appendStatements(statements, forDriver(std::string(Sql::version_sql), driver));
    return statements;
}

std::string postgresqlSetupStatement()
{
    const std::string reach = filled(
        inner(Sql::postgresql_reach_sql), { { "@JUDGE_PERSONS@", inner(Sql::judge_persons_sql) } });
    const std::string judge = filled(inner(Sql::postgresql_judge_sql),
        { { "@REACH@", reach }, { "@JUDGE_TABLES@", inner(Sql::judge_tables_sql) },
            { "@JUDGE_FUNCTIONS@", inner(Sql::judge_functions_sql) },
            { "@JUDGE_SERVER_RELATIONS@", inner(Sql::judge_server_relations_sql) },
            { "@JUDGE_PARAMETERS@", inner(Sql::judge_parameters_sql) },
            { "@JUDGE_FOREIGN_DATA@", inner(Sql::judge_foreign_data_sql) },
            { "@JUDGE_OWNERS_RIGHTS@", inner(Sql::judge_owners_rights_sql) },
            { "@JUDGE_MADE@", inner(Sql::judge_made_sql) },
            { "@JUDGE_ROLES@", inner(Sql::judge_roles_sql) },
            { "@JUDGE_CREATION@", inner(Sql::judge_creation_sql) },
            { "@JUDGE_DEFAULT_PRIVILEGES@", inner(Sql::judge_default_privileges_sql) },
            { "@JUDGE_RIGHTS@", inner(Sql::judge_rights_sql) },
            { "@JUDGE_FOREIGN_OWNERS@", inner(Sql::judge_foreign_owners_sql) },
            { "@JUDGE_SETTINGS@", inner(Sql::judge_settings_sql) },
            { "@JUDGE_CATALOGS@", inner(Sql::judge_catalogs_sql) } });
    std::string text = filled(inner(Sql::postgresql_setup_sql),
        { { "@OBJECTS@", inner(Sql::postgresql_objects_sql) }, { "@REACH@", reach },
            { "@JUDGE@", judge }, { "@VERDICT@", inner(Sql::postgresql_verdict_sql) },
            { "@JUDGE_EVENT_TRIGGERS@", inner(Sql::judge_event_triggers_sql) },
            { "@TABLES@", inner(Sql::tables_sql) }, { "@ACCESS@", inner(access()) },
            { "@POLICIES@", inner(Sql::postgresql_policies_sql) },
            { "@GUARDS@", inner(Sql::postgresql_guards_sql) },
            { "@BOUND@", inner(Sql::postgresql_bound_sql) }, { "@POLICY_COPIES@", policyCopies() },
            { "@RECORD_VERSION@", inner(Sql::version_sql) } });
    const auto name = [](const auto& item) { return quoted(item.name); };
    const auto pair
        = [](const auto& item) { return quoted(item.table) + ", " + quoted(item.name); };
    const auto rights = [](const SetupTable& table) {
        return quoted(table.name) + ", " + quoted(table.personRights);
    };
    const auto trigger = [](const SetupTrigger& item) {
        return quoted(item.table) + ", " + quoted(item.name) + ", " + std::to_string(item.type);
    };
    const auto function = [](const SetupTrigger& item) {
        return quoted(item.name) + ", $meant$" + functionBody(item.name) + "$meant$";
    };
    text = filled(std::move(text),
        { { "@REACHED@", inner(Sql::judge_reached_rows_sql) },
            { "@HOLDING@", inner(Sql::judge_holding_rows_sql) },
            { "@GRANTED@", inner(Sql::judge_granted_rows_sql) },
            { "@PERSON@", std::string(personRole) },
            { "@TABLE_NAMES@", listOf(setupTables, name, false) },
            { "@TABLE_ROWS@", listOf(setupTables, name, true) },
            { "@RIGHT_ROWS@", listOf(setupTables, rights, true) },
            { "@FUNCTION_NAMES@", listOf(setupTriggers, name, false) },
            { "@TRIGGER_ROWS@", listOf(setupTriggers, pair, true) },
            { "@POLICY_ROWS@", listOf(setupPolicies, pair, true) },
            { "@MADE_TRIGGER_ROWS@", listOf(setupTriggers, trigger, true) },
            { "@MADE_FUNCTION_ROWS@", listOf(setupTriggers, function, true) } });
    return withoutComments(forDriver(std::move(text), CloudDatabaseSetting::Driver::postgresql))
        + "\n";
}

std::vector<SetupObject> setupObjects()
{
    std::vector<SetupObject> objects;
    for (const SetupTable& table : setupTables) {
        objects.push_back({ "table", table.name, table.name });
    }
    for (const SetupTrigger& trigger : setupTriggers) {
        objects.push_back({ "trigger", trigger.table, trigger.name });
        objects.push_back({ "function", trigger.table, trigger.name });
    }
    for (const TableObject& policy : setupPolicies) {
        objects.push_back({ "policy", policy.table, policy.name });
    }
    return objects;
}

std::string postgresqlSetup()
{
    return replaced(
        std::string(Sql::postgresql_psql_sql), "@SETUP@", inner(postgresqlSetupStatement()));
}

} // namespace tallykeep::CloudDatabaseSchema
