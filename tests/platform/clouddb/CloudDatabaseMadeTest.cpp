// What the setup made is read whole once its statements have run, not only found by its name: an
// administrator's event trigger that changes any one of the setup's objects while the setup runs,
// in a way that matters, stops the setup, which names the object and the event trigger to disable,
// and keeps nothing, in a new database as in one set up before.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "CloudDatabaseWorld.h"
#include "SetupCases.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {
namespace {

using CloudDatabaseMade = PostgresTest;

// An event trigger that makes the change after every statement that changes a schema, once what
// it changes exists, and not again in the statements of its own change.
std::string changedBy(const std::string& change)
{
    return "CREATE FUNCTION public.change() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
           "IF pg_catalog.current_setting('test.changing', true) = 'on' THEN RETURN; END IF; "
           "PERFORM pg_catalog.set_config('test.changing', 'on', true); BEGIN "
        + change
        + "; EXCEPTION WHEN OTHERS THEN NULL; END; "
          "PERFORM pg_catalog.set_config('test.changing', 'off', true); END $$; "
          "CREATE EVENT TRIGGER change ON ddl_command_end EXECUTE FUNCTION public.change()";
}

struct Change {
    std::string statement;
    std::string refusal;
    // What differs depends on the object, and goes unsaid.
    bool loose = false;
};

// One change that matters for each of the setup's objects, the changes of a kind taken in turn.
Change changeOf(const CloudDatabaseSchema::SetupObject& object, std::size_t turn)
{
    const std::string table = "public." + std::string(object.table);
    const std::string name(object.name);
    const std::string trigger = "trigger " + name + " on table " + table;
    const std::string function = "function public." + name + "()";
    const std::string policy = "policy " + name + " on table " + table;
    const std::string differs = " differs from what the setup made in its ";
    if (object.kind == "table") {
        const std::vector<Change> changes {
            { "ALTER TABLE " + table + " DISABLE ROW LEVEL SECURITY",
                "table " + table + " has row-level security off" },
            { "GRANT DELETE ON " + table + " TO tallykeep_person",
                "table " + table
                    + " gives DELETE to role tallykeep_person, which the setup did not grant" },
            { "GRANT TRUNCATE ON " + table + " TO PUBLIC",
                "table " + table + " gives TRUNCATE to everyone, which the setup did not grant" },
            { "ALTER TABLE " + table + " OWNER TO @CAROL@",
                "table " + table + " belongs to role @CAROL@" },
        };
        return changes[turn % changes.size()];
    }
    if (object.kind == "trigger") {
        const std::vector<Change> changes {
            { "ALTER TABLE " + table + " ENABLE REPLICA TRIGGER " + name,
                trigger + differs + "firing mode" },
            { "DROP TRIGGER " + name + " ON " + table,
                "table " + table + " lacks trigger " + name },
            { "CREATE OR REPLACE TRIGGER " + name + " BEFORE DELETE ON " + table
                    + " FOR EACH ROW EXECUTE FUNCTION public." + name + "()",
                trigger + differs + "events, timing or level" },
        };
        return changes[turn % changes.size()];
    }
    if (object.kind == "function") {
        const std::vector<Change> changes {
            { "CREATE OR REPLACE FUNCTION " + function.substr(9)
                    + " RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS "
                      "$body$BEGIN RETURN NEW; END$body$",
                function + differs + "body" },
            { "ALTER FUNCTION " + function.substr(9) + " SECURITY DEFINER",
                function + differs + "security" },
            { "ALTER FUNCTION " + function.substr(9) + " RESET ALL",
                function + differs + "settings" },
        };
        return changes[turn % changes.size()];
    }
    const std::vector<Change> changes {
        { "ALTER POLICY " + name + " ON " + table + " TO tallykeep_person",
            policy + differs + "roles" },
        { "DROP POLICY " + name + " ON " + table + "; CREATE POLICY " + name + " ON " + table
                + " USING (true) WITH CHECK (true)",
            policy + differs, true },
        { "DROP POLICY " + name + " ON " + table, "table " + table + " lacks policy " + name },
    };
    return changes[turn % changes.size()];
}

// Each of the setup's own objects in turn, from its own list; every other run sets up a new
// database.
TEST_F(CloudDatabaseMade, RefusesAnyOfItsObjectsChangedWhileItRan)
{
    const std::string disable = ", once the setup's own statements ran: something that runs in "
                                "them changed it, such as event trigger change: disable it (ALTER "
                                "EVENT TRIGGER change DISABLE, which a superuser may run)";
    std::deque<std::string> texts;
    std::vector<Creator> creators;
    std::map<std::string_view, std::size_t> turns;
    for (const CloudDatabaseSchema::SetupObject& object : CloudDatabaseSchema::setupObjects()) {
        const Change change = changeOf(object, turns[object.kind]++);
        texts.push_back(
            std::string(object.kind) + " " + std::string(object.name) + ": " + change.statement);
        const char* name = texts.back().c_str();
        texts.push_back(changedBy(change.statement));
        const char* grant = texts.back().c_str();
        texts.push_back(change.refusal + (change.loose ? "… " + disable.substr(2) : disable));
        creators.push_back({ name, grant, texts.back().c_str() });
        creators.back().fresh = creators.size() % 2 == 1;
    }
    expectSetupOutcomes(creators);
}

} // namespace
} // namespace tallykeep::clouddbtest
