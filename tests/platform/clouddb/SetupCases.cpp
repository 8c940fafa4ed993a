// SetupCases: each case in a throw-away database of the test server.
#include "SetupCases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

#include "CloudDatabaseWorld.h"
#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {

// Runs PostgreSQL cloud database setup cases, each against its own world, and checks the message,
// the exit code and the database state that follow. A case that expects a refusal goes on to a
// second stage: the refusal line is cut out of psql's output, parsed into statements and the role
// to run them, and those statements are run before the setup is tried again. Cases that touch
// server-wide objects stay inside one transaction that ends in ROLLBACK, while the others commit
// to the case's own database. The second stage therefore has to recreate a rolled-back case, but
// finds a committed one still in place.
QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

bool answer(QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    // A failed query is recorded without stopping the test; next() then yields no row and the
    // answer is false.
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    return query.next() && query.value(0).toBool();
}

// Searches for each part from the end of the previous match, so parts cannot overlap or swap. With
// "a … c", the text "a b c" matches "a" at 0 and "c" at 4, while "c a" fails. The first part may
// start anywhere in the text.
bool containsInOrder(const std::string& text, const std::string& expected)
{
    std::size_t at = 0;
    for (std::size_t from = 0;;) {
        const std::size_t cut = expected.find(" … ", from);
        const std::string part = expected.substr(from, cut == std::string::npos ? cut : cut - from);
        at = text.find(part, at);
        if (at == std::string::npos) {
            return false;
        }
        if (cut == std::string::npos) {
            return true;
        }
        at += part.size();
        from = cut + std::string(" … ").size();
    }
}

namespace {

// The refusal in psql's output, from its opening words to the end of its line; empty without one.
std::string refusalIn(const std::string& output)
{
    const std::size_t at = output.find(setupRefusal);
    // Without a line end, the count is npos minus at, which substr clamps to the rest of the
    // output.
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// Who a refusal says may run its statements.
enum class Runner { superuser, owner, role };

// The role is filled in only when the runner is Runner::role.
struct Remedy {
    std::string statements;
    Runner runner = Runner::superuser;
    std::string role;
};

// The first statements the refusal names, up to the first " may run" that closes them (the reason
// for a refusal may say who may run a function, followed by a comma, never by ")" or ";").
std::optional<Remedy> remedyOf(const std::string& refusal)
{
    std::size_t close = std::string::npos;
    for (const char* end : { " may run)", " may run; " }) {
        close = std::min(close, refusal.find(end));
    }
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Walks back from the closing words to the parenthesis that opens the remark, stepping over
    // balanced pairs inside the statements. In "(GRANT f(a) TO b, which role r may run)" the pair
    // around "a" raises depth to 1 and back to 0, so the next "(" ends the walk, with open just
    // after it.
    std::size_t open = close;
    for (int depth = 0; open > 0; --open) {
        const char c = refusal[open - 1];
        if (c == ')') {
            ++depth;
        } else if (c == '(' && depth-- == 0) {
            break;
        }
    }
    if (open == 0) {
        return std::nullopt;
    }
    const std::string inside = refusal.substr(open, close - open);
    std::size_t split = std::string::npos;
    std::size_t skip = 0;
    // The earliest separator wins, since what follows it describes who may run the statements.
    for (const std::string which : { ", each of which ", ", which " }) {
        if (const std::size_t at = inside.find(which); at < split) {
            split = at;
            skip = which.size();
        }
    }
    if (split == std::string::npos) {
        return std::nullopt;
    }
    Remedy remedy;
    remedy.statements = inside.substr(0, split);
    const std::string who = inside.substr(split + skip);
    // A named role takes precedence over the owner, and a superuser is what remains when neither
    // is mentioned. The offsets 5 and 9 are the lengths of "role " and " or role ", and the name
    // ends at the next comma or space: "role kids" gives "kids".
    std::size_t role = std::string::npos;
    if (who.rfind("role ", 0) == 0) {
        role = 5;
    } else if (const std::size_t at = who.find(" or role "); at != std::string::npos) {
        role = at + 9;
    }
    if (role != std::string::npos) {
        remedy.runner = Runner::role;
        remedy.role = who.substr(role, who.find_first_of(", ", role) - role);
    } else if (who.find("the database's owner") != std::string::npos) {
        remedy.runner = Runner::owner;
    }
    return remedy;
}

} // namespace

void expectTheNamedStatementClearsIt(CloudDatabaseWorld& world, const std::string& output,
    const std::string& administrator, const Rerun& rerun)
{
    // Output without a refusal is the caller's own check to fail.
    const std::string refusal = refusalIn(output);
    if (refusal.empty()) {
        return;
    }
    const std::optional<Remedy> remedy = remedyOf(refusal);
    if (!remedy) {
        ADD_FAILURE() << "the refusal names no statement and who may run it: " << refusal;
        return;
    }
    // "OWNER TO ..." leaves the new owner to the administrator, who takes a role of its own.
    std::string statements = remedy->statements;
    // The 13 characters replaced are those of " OWNER TO ...", and the loop repeats until no such
    // placeholder is left.
    for (std::size_t at; (at = statements.find(" OWNER TO ...")) != std::string::npos;) {
        statements.replace(at, 13, " OWNER TO " + administrator);
    }
    std::string fix = statements + ";\n";
    // RESET ROLE returns to the session's own user; without it, a setup with no runner in the same
    // session would go on as the remedy's role.
    if (remedy->runner == Runner::role) {
        fix = "SET ROLE " + remedy->role + ";\n" + fix + "RESET ROLE;\n";
    } else if (remedy->runner == Runner::owner) {
        // SET ROLE takes no expression, so set_config switches to the owner looked up in
        // pg_database. Its false argument keeps the role beyond the current transaction.
        fix = "SELECT pg_catalog.set_config('role', pg_catalog.pg_get_userbyid(d.datdba)::text, "
              "false) FROM pg_catalog.pg_database d "
              "WHERE d.datname = pg_catalog.current_database();\n"
            + fix + "RESET ROLE;\n";
    }
    SCOPED_TRACE("as "
        + (remedy->runner == Runner::role         ? "role " + remedy->role
                : remedy->runner == Runner::owner ? std::string("the database's owner")
                                                  : std::string("a superuser"))
        + ": " + statements);
    // In the transaction this text stands directly before ROLLBACK, so a setup given by the caller
    // must end its own last statement.
    const std::string setup
        = rerun.setup.empty() ? CloudDatabaseSchema::postgresqlSetupStatement() : rerun.setup;
    PsqlOutcome again;
    if (rerun.rolledBack) {
        // The statements and the setup end with the transaction; what failed is the first error.
        const std::string asRunner = rerun.runner.empty()
            ? std::string()
            : "SET ROLE " + world.loginRole(rerun.runner).service + ";\n";
        // ON_ERROR_STOP ends psql at the first error. The marker row is printed only once
        // everything before the setup has succeeded, which separates a failing remedy from a setup
        // that stops again.
        again = world.pipeIntoPsql("BEGIN;\n" + rerun.before + ";\n" + fix
                + "SELECT 'named statements ran';\n" + asRunner + setup + "ROLLBACK;\n",
            { {}, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") } });
        if (again.output.find("named statements ran") == std::string::npos) {
            ADD_FAILURE() << "the statements the refusal names fail: " << again.output;
            return;
        }
    } else {
        try {
            world.administer(fix);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << "the statements the refusal names fail: " << error.what();
            return;
        }
        again = world.pipeIntoPsql(
            rerun.setup.empty() ? CloudDatabaseSchema::postgresqlSetup() : rerun.setup,
            { rerun.runner, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") } });
    }
    if (again.exitCode == 0) {
        return;
    }
    // A second stop is acceptable only as a refusal with different text; any other error leaves
    // next empty and fails. The statements of that second refusal are not tried.
    const std::string next = refusalIn(again.output);
    EXPECT_FALSE(next.empty()) << again.output;
    EXPECT_NE(next, refusal) << "the same refusal follows its named statements";
}

void expectSetupOutcomes(const std::vector<Creator>& creators)
{
    for (const Creator& creator : creators) {
        SCOPED_TRACE(creator.name);
        CloudDatabaseWorld world(Driver::postgresql,
            creator.fresh ? CloudDatabaseWorld::Setup::none : CloudDatabaseWorld::Setup::installed);
        QSqlDatabase carol = world.rawConnection("carol");
        QSqlQuery admin(carol);
        // The ASSERT macros return from the whole function, so a failure here also leaves the
        // remaining cases unrun.
        ASSERT_TRUE(admin.exec(
            QStringLiteral("SELECT pg_catalog.pg_get_userbyid(datdba) FROM pg_catalog.pg_database "
                           "WHERE datname = pg_catalog.current_database()")));
        ASSERT_TRUE(admin.next());
        const QString administrator = admin.value(0).toString();
        // Role names are shared by the whole server, so the helper and newcomer roles carry the
        // database's name to keep them apart from those of other worlds.
        const auto named = [&world, &administrator](const char* text) {
            return QString::fromUtf8(text)
                .replace(QStringLiteral("@ALICE@"), qtext(world.person("alice").service))
                .replace(QStringLiteral("@CAROL@"), qtext(world.person("carol").service))
                .replace(QStringLiteral("@ERIN@"), qtext(world.person("erin").service))
                .replace(QStringLiteral("@KIDS@"), qtext(world.loginRole("kids").service))
                .replace(QStringLiteral("@DAVE@"), qtext(world.loginRole("dave").service))
                .replace(QStringLiteral("@HELPERS@"), qtext(world.databaseName() + "_helpers"))
                .replace(QStringLiteral("@NEWCOMER@"), qtext(world.databaseName() + "_newcomer"))
                .replace(QStringLiteral("@DATABASE@"), qtext(world.databaseName()))
                .replace(QStringLiteral("@ADMIN@"), administrator)
                .toStdString();
        };
        // As the setup does, the test asks the server which version it is.
        QSqlQuery release(carol);
        ASSERT_TRUE(release.exec(QStringLiteral(
            "SELECT pg_catalog.current_setting('server_version_num')::pg_catalog.int4")));
        ASSERT_TRUE(release.next());
        const int version = release.value(0).toInt();
        // The lower bound is inclusive and the upper one exclusive: since 150000 and before 170000
        // runs on 160004 but skips 170000.
        if (version < creator.since || (creator.before != 0 && version >= creator.before)) {
            continue;
        }
        // What the setup would put back, or make, if it ran.
        QString setUpQuery
            = QStringLiteral("SELECT pg_catalog.to_regclass('public.ck_users') IS NOT "
                             "NULL");
        if (!creator.fresh) {
            // Removing one policy from an installed database gives the setup something visible to
            // restore; otherwise the query would be true even after a refusal.
            world.administer("DROP POLICY ck_users_read ON public.ck_users");
            setUpQuery = QStringLiteral("SELECT count(*) > 0 FROM pg_catalog.pg_policies "
                                        "WHERE policyname = 'ck_users_read'");
        }
        const std::string runner = creator.runner == nullptr ? "" : creator.runner;
        if (!runner.empty()) {
            world.loginRole(runner);
        }
        PsqlOutcome outcome;
        bool setUp = false;
        if (creator.serverWide) {
            // Whether the setup went through is seen before the transaction ends.
            const std::string asRunner = runner.empty()
                ? std::string()
                : "SET ROLE " + world.loginRole(runner).service + ";\n";
            // A refusal stops psql before the final SELECT, so "set up: true" appears only if the
            // setup finished and its result is visible inside the transaction.
            outcome = world.pipeIntoPsql("BEGIN;\n" + named(creator.grant) + ";\n" + asRunner
                    + CloudDatabaseSchema::postgresqlSetupStatement() + "SELECT 'set up: ' || ("
                    + setUpQuery.toStdString() + ");\nROLLBACK;\n",
                { {}, {}, { QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") } });
            setUp = outcome.output.find("set up: true") != std::string::npos;
            // Carol's separate connection confirms that nothing outlived the rollback.
            EXPECT_FALSE(answer(carol, setUpQuery));
        } else {
            world.administer(named(creator.grant));
            outcome
                = world.pipeIntoPsql(CloudDatabaseSchema::postgresqlSetup(), { runner, {}, {} });
            setUp = answer(carol, setUpQuery);
        }

        if (creator.refusal == nullptr) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
            EXPECT_TRUE(setUp);
            continue;
        }
        EXPECT_TRUE(containsInOrder(outcome.output, setupRefusal + named(creator.refusal)))
            << outcome.output;
        EXPECT_GT(outcome.exitCode, 0);
        EXPECT_FALSE(setUp);
        // A server-wide case passes its grant along because the rollback undid it; otherwise the
        // grant is already committed in this world and need not be repeated.
        expectTheNamedStatementClearsIt(world, outcome.output, administrator.toStdString(),
            { creator.serverWide, creator.serverWide ? named(creator.grant) : std::string(), runner,
                {} });
    }
}

} // namespace tallykeep::clouddbtest
