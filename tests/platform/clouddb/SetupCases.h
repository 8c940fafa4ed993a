// SetupCases: the administrator's setup of a PostgreSQL cloud database run over a table of cases,
// each in a world of its own: the administrator's statements, then the setup, which refuses with
// the case's message and changes nothing, or sets the database up.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <string>
#include <vector>

namespace tallykeep::clouddbtest {

class CloudDatabaseWorld;

// How every refusal of the setup begins.
inline const std::string setupRefusal = "The cloud database setup changed nothing: ";

QString qtext(const std::string& text);
// The first column of the query's first row as a truth value; false without a row.
bool answer(QSqlDatabase& connection, const QString& sql);
// Whether the text holds the expected text, where " … " in it stands for any text between parts
// that come in this order.
bool containsInOrder(const std::string& text, const std::string& expected);

struct Creator {
    const char* name;
    // The administrator's statements; @ALICE@, @CAROL@ and @ERIN@ are persons, @KIDS@ and @DAVE@
    // login roles of their own, @HELPERS@ and @NEWCOMER@ roles a case makes, @DATABASE@ the
    // database.
    const char* grant;
    // What the setup says, after its refusal's opening words (@ADMIN@ is the server's superuser,
    // who made the database); none where it sets the database up. Where the server's release
    // changes a list in the middle, " … " stands for it: the parts come in this order.
    const char* refusal;
    // Roles, their attributes and their grants belong to the whole server, where every other
    // test's setup would see them: the statements and the setup then run in one transaction that
    // is never committed.
    bool serverWide = false;
    // The releases that can express the case (server_version_num): from, and before; 0 is any.
    int since = 0;
    int before = 0;
    // The database is new, as the administrator made it, and the setup makes its tables; which
    // login role of the world runs it (none: the server's superuser).
    bool fresh = false;
    const char* runner = nullptr;
};

// Runs each case in a world of its own, skipping those the server's release cannot express. After
// each refusal, the statements it names first run as the role it names, and the setup runs again.
void expectSetupOutcomes(const std::vector<Creator>& creators);

// Where and how a refusal's named statements run before the setup runs again.
struct Rerun {
    // Whether the named statements and the setup run in one transaction that is never committed,
    // after the administrator's statements that make the case (before); otherwise the named
    // statements are committed, and the setup runs on its own afterwards.
    bool rolledBack = false;
    std::string before;
    // The login role of the world that runs the setup (empty: the server's superuser).
    std::string runner;
    // The setup's statement; empty: the setup as an administrator pipes it into psql.
    std::string setup;
};

// Reads the first statements the refusal in the output names, and who may run them ("(STATEMENT,
// which WHO may run)", "(ONE; OTHER, each of which WHO may run)"); runs them as that role (a named
// role, the database's owner, or the server's superuser), with "OWNER TO ..." giving the object to
// the administrator's role; and the setup again, which must set the database up or stop on another
// cause. A refusal that names no statement fails the test.
void expectTheNamedStatementClearsIt(CloudDatabaseWorld& world, const std::string& output,
    const std::string& administrator, const Rerun& rerun);

} // namespace tallykeep::clouddbtest
