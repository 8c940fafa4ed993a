// Throw-away cloud databases on both drivers.
#include "CloudDatabaseWorld.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "clouddb/CloudDatabaseSchema.h"

namespace tallykeep::clouddbtest {
namespace {

// The port stays text because it is mostly written into files and arguments; only the Qt
// connection needs it as a number.
struct Server {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string database;
    std::filesystem::path serviceFile;
    std::filesystem::path passwordFile;
};

std::string environment(const char* name)
{
    // An unset variable and an empty one give the same result, so callers test for empty only.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The administrator of the test server, read once before anything else connects; from then on
// libpq takes each person's password from this process's password file only.
const std::optional<Server>& server()
{
    // Declared before the value that uses its path, so it exists first and is destroyed after it.
    // Both last until the process exits, so the service and password files serve every world of
    // the process.
    static VaultFixtures::TemporaryFolder files;
    // The lambda runs once, on the first call, and its result is kept even when there is no
    // server; later changes to PGHOST have no effect.
    static const std::optional<Server> value = []() -> std::optional<Server> {
        Server server { environment("PGHOST"), environment("PGPORT"), environment("PGUSER"),
            environment("PGPASSWORD"), environment("PGDATABASE"), files.path() / "pg_service.conf",
            files.path() / "pgpass" };
        if (server.host.empty()) {
            return std::nullopt;
        }
        // The defaults are filled in here because the values are also written into the service
        // file and parsed with std::stoi, which throws on an empty string.
        if (server.port.empty()) {
            server.port = "5432";
        }
        if (server.database.empty()) {
            server.database = "postgres";
        }
        // Both files are created empty before the variables name them. The password file must be
        // closed to group and others, or libpq ignores it. PGPASSWORD has to go because libpq
        // prefers it to the password file and would try the administrator's password for each
        // person.
        std::ofstream(server.serviceFile).flush();
        std::ofstream(server.passwordFile).flush();
        ::chmod(server.passwordFile.c_str(), 0600);
        ::setenv("PGSERVICEFILE", server.serviceFile.c_str(), 1);
        ::setenv("PGPASSFILE", server.passwordFile.c_str(), 1);
        ::unsetenv("PGPASSWORD");
        ::unsetenv("PGSERVICE");
        return server;
    }();
    return value;
}

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

// A connection of the administrator to a database; the caller removes it.
QSqlDatabase adminConnection(const QString& name, const std::string& database)
{
    // Callers must know that the server is there: this dereferences an optional that is empty
    // without PGHOST.
    const Server& admin = *server();
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    connection.setHostName(qtext(admin.host));
    connection.setPort(std::stoi(admin.port));
    connection.setUserName(qtext(admin.user));
    // Passed explicitly, since PGPASSWORD has been taken out of the environment by now.
    connection.setPassword(qtext(admin.password));
    connection.setDatabaseName(qtext(database));
    if (!connection.open()) {
        throw std::runtime_error(
            "cannot reach the test server: " + connection.lastError().text().toStdString());
    }
    return connection;
}

void adminExecute(const std::string& database, const std::string& sql)
{
    // Qt's connection names are shared by the whole process, and adding a name again replaces the
    // old connection, so each call takes a new number.
    static std::atomic<int> counter { 0 };
    const QString name = QStringLiteral("tk-admin-%1").arg(++counter);
    {
        // The query and the connection handle must be destroyed before removeDatabase, which
        // otherwise warns that the connection is still in use. The inner block sees to that.
        QSqlDatabase connection = adminConnection(name, database);
        QSqlQuery query(connection);
        if (!query.exec(qtext(sql))) {
            const std::string message = query.lastError().text().toStdString();
            connection.close();
            throw std::runtime_error("administrator statement failed: " + message);
        }
        query.finish();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Pipes a text into psql on a database, as the administrator or as a login role (through its
// libpq service); psql reads no ~/.psqlrc unless it gets a HOME of its own.
PsqlOutcome runPsql(const std::string& database, const std::string& text,
    const std::string& service, QStringList arguments,
    const std::optional<std::filesystem::path>& home)
{
    const Server& admin = *server();
    // A copy of this process's environment, so psql inherits PGSERVICEFILE and PGPASSFILE and can
    // resolve a service name. PSQLRC is dropped because it would name a startup file other than
    // the one in HOME.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PSQLRC"));
    if (home) {
        environment.insert(QStringLiteral("HOME"), qtext(home->string()));
    } else {
        arguments.prepend(QStringLiteral("-X"));
    }
    if (service.empty()) {
        // The administrator's password goes only into the child's environment. A login role gets
        // none, so that libpq looks it up in the password file.
        environment.insert(QStringLiteral("PGPASSWORD"), qtext(admin.password));
        arguments << QStringLiteral("-h") << qtext(admin.host) << QStringLiteral("-p")
                  << qtext(admin.port) << QStringLiteral("-U") << qtext(admin.user)
                  << QStringLiteral("-d") << qtext(database);
    } else {
        environment.remove(QStringLiteral("PGPASSWORD"));
        arguments << QStringLiteral("-d") << QStringLiteral("service=") + qtext(service);
    }
    QProcess psql;
    psql.setProcessEnvironment(environment);
    // One channel keeps error messages in place among the other output.
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.start(QStringLiteral("psql"), arguments);
    if (!psql.waitForStarted(10000)) {
        throw std::runtime_error("cannot start psql: " + psql.errorString().toStdString());
    }
    psql.write(QByteArray::fromStdString(text));
    // The end of input is what lets psql finish; with the channel open it would wait for more text
    // until the timeout.
    psql.closeWriteChannel();
    if (!psql.waitForFinished(120000)) {
        psql.kill();
        // Waits once more after the kill so that the process has ended before its QProcess is
        // destroyed.
        psql.waitForFinished(10000);
        throw std::runtime_error("psql did not finish in time");
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    return { psql.exitStatus() == QProcess::NormalExit ? psql.exitCode() : -1,
        psql.readAll().toStdString() };
}

// Runs a script on a database the way its administrator does, through psql, which stops at the
// first failing statement and says why: Qt's driver reports only how a script's first statement
// went, so a setup that stopped half-way would pass unnoticed.
void adminScript(const std::string& database, const std::string& sql)
{
    // Without ON_ERROR_STOP psql goes on after a failed statement and still exits with 0, and the
    // check below would not notice.
    const PsqlOutcome outcome = runPsql(database, sql, {},
        { QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") },
        std::nullopt);
    if (outcome.exitCode != 0) {
        throw std::runtime_error("administrator statement failed: " + outcome.output);
    }
}

std::string uniqueDatabaseName()
{
    static std::atomic<int> counter { 0 };
    std::random_device random;
    // The process id separates test processes running at once, the counter separates worlds within
    // one, and the random part covers a process id used again on the same server. A result such as
    // tk_4711_2_90210 needs no quoting in SQL.
    return "tk_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_"
        + std::to_string(random() % 100000);
}

} // namespace

std::vector<Driver> drivers()
{
    return { Driver::sqlite, Driver::postgresql };
}

std::string driverName(Driver driver)
{
    return driver == Driver::sqlite ? "SQLite" : "PostgreSQL";
}

bool postgresAvailable()
{
    // The first call also sets up the service and password files and changes the environment,
    // through server().
    return server().has_value();
}

bool postgresRequired()
{
    // Only the session of scripts/test-session promises the server; outside it CI runs the unit
    // tests on purpose, without any service.
    return environment("CI") == "true" && environment("TK_IN_TEST_SESSION") == "1";
}

CloudDatabaseWorld::CloudDatabaseWorld(Driver driver, Setup setup)
    : m_driver(driver)
{
    // SQLite needs no preparation: makeRole names the file, and the database name stays empty.
    if (driver != Driver::postgresql) {
        return;
    }
    m_database = uniqueDatabaseName();
    // Sent from the administrator's own database, since the new one cannot be connected to yet,
    // and as a single statement, because CREATE DATABASE cannot run inside a transaction block.
    adminExecute(server()->database, "CREATE DATABASE " + m_database);
    if (setup == Setup::installed) {
        adminScript(m_database, CloudDatabaseSchema::postgresqlSetup());
        return;
    }
    // The role is the cluster's, and tests in other processes may make it at the same moment.
    adminExecute(server()->database,
        "DO $$ BEGIN CREATE ROLE " + std::string(CloudDatabaseSchema::personRole)
            + " NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
}

CloudDatabaseWorld::~CloudDatabaseWorld()
{
    // Raw connections go first, while the SQLite file still exists: the folder is a member and is
    // deleted only after this body. Passing false fetches the handle without opening the
    // connection again.
    for (const QString& name : m_rawConnections) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    if (m_driver != Driver::postgresql) {
        return;
    }
    try {
        // FORCE ends sessions that are still connected, which would otherwise block the drop. The
        // roles follow the database because PostgreSQL refuses to drop a role that still owns
        // objects or holds rights in it.
        adminExecute(server()->database, "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
        for (const auto& [name, setting] : m_people) {
            // The service name is also the role's name; makeRole uses one string for both.
            adminExecute(server()->database, "DROP ROLE IF EXISTS " + setting.service);
        }
    } catch (const std::exception&) {
        // The cluster is thrown away after the run anyway.
    }
}

CloudDatabaseSetting CloudDatabaseWorld::person(const std::string& name)
{
    return makeRole(name, true);
}

CloudDatabaseSetting CloudDatabaseWorld::loginRole(const std::string& name)
{
    return makeRole(name, false);
}

CloudDatabaseSetting CloudDatabaseWorld::makeRole(const std::string& name, bool isPerson)
{
    // The first call for a name decides what it is: loginRole("a") after person("a") returns the
    // person's setting unchanged.
    if (const auto known = m_people.find(name); known != m_people.end()) {
        return known->second;
    }
    CloudDatabaseSetting setting;
    setting.driver = m_driver;
    if (m_driver == Driver::sqlite) {
        // On SQLite the people of a world share one file and differ only in the user name;
        // isPerson plays no part.
        setting.user = name;
        setting.file = (folder() / "cloud.sqlite").string();
    } else {
        const Server& admin = *server();
        // Roles belong to the whole cluster, so the database name as prefix keeps equal names in
        // two worlds apart. The role is unquoted in SQL but literal in the service file, so names
        // must be plain lower-case identifiers: PostgreSQL would fold capitals, and the login
        // would then ask for another role.
        const std::string role = m_database + "_" + name;
        std::random_device random;
        // Letters and digits only, so the password needs no quoting in the SQL string and no
        // escaping in the password file, where a colon separates fields.
        const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
        adminExecute(admin.database,
            "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'"
                + (isPerson ? " IN ROLE " + std::string(CloudDatabaseSchema::personRole) : ""));
        // Appended so that the sections of earlier people and other worlds stay. The temporary
        // stream closes at the end of the statement, so the entry is on disk before anyone
        // connects with it.
        std::ofstream(admin.serviceFile, std::ios::app)
            << "[" << role << "]\nhost=" << admin.host << "\nport=" << admin.port
            << "\ndbname=" << m_database << "\nuser=" << role << "\n\n";
        // libpq compares the first four fields with the connection, so host, port, database and
        // role must match what the service section says.
        std::ofstream(admin.passwordFile, std::ios::app)
            << admin.host << ":" << admin.port << ":" << m_database << ":" << role << ":"
            << password << "\n";
        setting.service = role;
    }
    // Stored only once the role exists, so a failed creation is tried again on the next call. The
    // destructor drops the roles listed here.
    m_people.emplace(name, setting);
    return setting;
}

std::unique_ptr<CloudDatabase> CloudDatabaseWorld::open(const std::string& name)
{
    return open(std::make_shared<std::optional<CloudDatabaseSetting>>(person(name)));
}

std::unique_ptr<CloudDatabase> CloudDatabaseWorld::open(
    std::shared_ptr<std::optional<CloudDatabaseSetting>> slot)
{
    return std::make_unique<CloudDatabase>([slot] { return *slot; }, folder(), m_requestTimeout);
}

QSqlDatabase CloudDatabaseWorld::rawConnection(const std::string& name)
{
    const CloudDatabaseSetting setting = person(name);
    static std::atomic<int> counter { 0 };
    const QString connectionName = QStringLiteral("tk-raw-%1").arg(++counter);
    QSqlDatabase connection;
    if (m_driver == Driver::sqlite) {
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        connection.setDatabaseName(qtext(setting.file));
    } else {
        connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        // The service section supplies host, port, database and user, and the password file the
        // password, so nothing else is set on the connection.
        connection.setConnectOptions(QStringLiteral("service=") + qtext(setting.service));
    }
    if (!connection.open()) {
        throw std::runtime_error(
            "cannot connect as " + name + ": " + connection.lastError().text().toStdString());
    }
    // Remembered so that the destructor can close and remove the connection.
    m_rawConnections.push_back(connectionName);
    return connection;
}

void CloudDatabaseWorld::administer(const std::string& sql)
{
    // For a PostgreSQL world only: on SQLite there is no database name to run against.
    adminScript(m_database, sql);
}

PsqlOutcome CloudDatabaseWorld::pipeIntoPsql(const std::string& text, const PsqlCall& call)
{
    const std::filesystem::path home = folder() / "psql-home";
    std::filesystem::create_directories(home);
    // The home folder is shared by the calls of one world, so a startup file from an earlier call
    // must not carry over into one that asks for none.
    std::filesystem::remove(home / ".psqlrc");
    if (!call.psqlrc.empty()) {
        std::ofstream(home / ".psqlrc") << call.psqlrc;
    }
    // The role must already have been made through person() or loginRole(); at() throws
    // std::out_of_range for an unknown name.
    return runPsql(m_database, text, call.role.empty() ? "" : m_people.at(call.role).service,
        call.options, home);
}

Person CloudDatabaseWorld::signIn(const std::string& name)
{
    Person person;
    // The person owns this database. As the first member of Person it is destroyed last, after the
    // container and the two databases taken from it.
    person.database = open(name);
    person.container = person.database->container(containerIdentifier);
    person.privateDatabase = person.container->privateCloudDatabase();
    person.sharedDatabase = person.container->sharedCloudDatabase();
    person.recordName = awaitValue(person.container->userRecordName());
    return person;
}

namespace {

// FAIL and GTEST_SKIP end only the function they stand in: the caller asks the test afterwards.
void requirePostgres()
{
    if (!postgresAvailable()) {
        if (postgresRequired()) {
            // FAIL returns at once, so the skip below is reached only where the server is
            // optional.
            FAIL() << "the PostgreSQL server of the test scripts is missing (PGHOST is not set)";
        }
        GTEST_SKIP() << "no PostgreSQL server: run the tests through scripts/test-session";
    }
}

bool stopped()
{
    // Counts a skip or a fatal failure; a non-fatal one lets the test go on.
    return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure();
}

// The scripts run these tests on more than one PostgreSQL release: a failure names the one it met.
void nameTheServerOfAFailure()
{
    // TearDown runs even when SetUp failed, so a test that failed for want of a server gets here
    // too, and the second condition keeps it from the dereference below.
    if (!::testing::Test::HasFailure() || !postgresAvailable()) {
        return;
    }
    const Server& admin = *server();
    const std::string where = admin.host + ":" + admin.port;
    std::string version;
    // A version that cannot be read becomes part of the message, so that this report does not add
    // an exception to the test's own failure.
    try {
        const QString name = QStringLiteral("tk-admin-version");
        {
            QSqlDatabase connection = adminConnection(name, admin.database);
            QSqlQuery query(connection);
            if (query.exec(QStringLiteral("SHOW server_version")) && query.next()) {
                version = query.value(0).toString().toStdString();
            } else {
                version = "(its version unread: " + query.lastError().text().toStdString() + ")";
            }
            query.finish();
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
    } catch (const std::exception& error) {
        version = "(its version unread: " + std::string(error.what()) + ")";
    }
    std::cout << "The test failed against PostgreSQL " << version << " at " << where << "."
              << std::endl;
}

} // namespace

void PostgresTest::SetUp()
{
    requirePostgres();
}

void PostgresTest::TearDown()
{
    nameTheServerOfAFailure();
}

void DriverTest::SetUp()
{
    if (GetParam() == Driver::postgresql) {
        requirePostgres();
        // Without this return the world would be built even though the test was skipped or failed,
        // and its constructor needs the server.
        if (stopped()) {
            return;
        }
    }
    // The world belongs to the fixture object, which GoogleTest makes anew for each test, so it is
    // destroyed after TearDown.
    m_world = std::make_unique<CloudDatabaseWorld>(GetParam());
}

void DriverTest::TearDown()
{
    if (GetParam() == Driver::postgresql) {
        nameTheServerOfAFailure();
    }
}

std::string driverTestName(const ::testing::TestParamInfo<Driver>& info)
{
    return driverName(info.param);
}

void awaitDone(QCoro::Task<void> task)
{
    if (const std::exception_ptr failure = TaskRunner::finish(std::move(task))) {
        std::rethrow_exception(failure);
    }
}

std::exception_ptr failureOf(QCoro::Task<void> task)
{
    return TaskRunner::finish(std::move(task));
}

CloudKitZoneID ownZone(const std::string& zoneName)
{
    // The owner is the default name for the current user, so no person has to be passed in.
    return CloudKitZoneID { zoneName, std::string(CloudKitZoneID::currentUserDefaultName) };
}

void createZone(const Person& person, const std::string& zoneName)
{
    const auto results = awaitValue(person.privateDatabase->saveZones({ ownZone(zoneName) }));
    // Guards the access to the first result below. A failed ASSERT leaves only this helper, so the
    // calling test goes on unless it checks for a fatal failure. In the result, an absent error
    // means that the zone was saved.
    ASSERT_EQ(results.size(), 1U);
    ASSERT_FALSE(results.begin()->second.has_value());
}

RecordResults save(
    const std::shared_ptr<CloudKitDatabase>& database, std::vector<CloudKitRecord> records)
{
    return awaitValue(database->modifyRecords(std::move(records)));
}

CloudKitRecord fetch(const std::shared_ptr<CloudKitDatabase>& database, const CloudKitRecordID& id)
{
    return awaitValue(database->fetchRecord(id));
}

CloudKitRecord savedOf(const RecordResults& results, const CloudKitRecordID& id)
{
    const auto result = results.find(id);
    if (result == results.end()) {
        // ADD_FAILURE marks the test as failed without returning, as FAIL would need a void
        // function; the caller then gets an empty record.
        ADD_FAILURE() << "no result for " << id.recordName;
        return {};
    }
    if (const auto* error = std::get_if<CloudKitError>(&result->second)) {
        ADD_FAILURE() << id.recordName << " failed with code " << static_cast<int>(error->code());
        return {};
    }
    return std::get<CloudKitRecord>(result->second);
}

std::optional<CloudKitError::Code> codeOf(const RecordResults& results, const CloudKitRecordID& id)
{
    const auto result = results.find(id);
    if (result == results.end()) {
        // A missing result and a saved record both give no code, so an absent code alone does not
        // prove a save; savedOf tells the two apart.
        return std::nullopt;
    }
    const auto* error = std::get_if<CloudKitError>(&result->second);
    return error ? std::optional(error->code()) : std::nullopt;
}

} // namespace tallykeep::clouddbtest
