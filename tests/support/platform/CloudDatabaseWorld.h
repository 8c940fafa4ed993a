// CloudDatabaseWorld: one throw-away cloud database for a test, on SQLite (a file in a temporary
// folder) or on the PostgreSQL server the test scripts start (a fresh database with the schema
// and access rules an administrator would install). People are made on demand: an SQLite user
// name, or a PostgreSQL login role with its own password, reached through a libpq service and
// password file written for this test process. Also the helpers that await the stand-in's
// coroutines in a test.
#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "CloudKitErrorCode.h"
#include "TaskRunner.h"
#include "VaultFixtures.h"
#include "clouddb/CloudDatabase.h"
#include "clouddb/CloudDatabaseSetting.h"
#include "cloudkit/CloudKitError.h"

namespace tallykeep::clouddbtest {

using Driver = CloudDatabaseSetting::Driver;

inline constexpr const char* containerIdentifier = "iCloud.io.example.tallykeep";

// Both drivers, SQLite first; and a name for each, for test names.
std::vector<Driver> drivers();
std::string driverName(Driver driver);

// Whether the PostgreSQL server of the test scripts is there (PGHOST and the rest are set).
bool postgresAvailable();
// PostgreSQL tests skip without the server, except in the test session under CI (CI=true), where
// they must run.
bool postgresRequired();

// A person signed in to a stand-in of its own, with its databases at hand.
struct Person {
    std::unique_ptr<CloudDatabase> database;
    std::shared_ptr<CloudKitContainer> container;
    std::shared_ptr<CloudKitDatabase> privateDatabase;
    std::shared_ptr<CloudKitDatabase> sharedDatabase;
    std::string recordName;
};

// How an administrator runs psql over the world's PostgreSQL database: as which login role of the
// world (empty: the server's superuser), with which ~/.psqlrc (in a HOME of its own; empty: none)
// and with which options besides those that connect it.
struct PsqlCall {
    std::string role;
    std::string psqlrc;
    QStringList options;
};

// How psql ended: its exit status (-1 when it crashed) and what it printed on both channels.
struct PsqlOutcome {
    int exitCode = -1;
    std::string output;
};

class CloudDatabaseWorld {
public:
    // Whether the PostgreSQL database starts with the administrator's setup installed, or empty
    // as the administrator made it (the person role exists either way).
    enum class Setup { installed, none };

    explicit CloudDatabaseWorld(Driver driver, Setup setup = Setup::installed);
    ~CloudDatabaseWorld();
    CloudDatabaseWorld(const CloudDatabaseWorld&) = delete;
    CloudDatabaseWorld& operator=(const CloudDatabaseWorld&) = delete;

    Driver driver() const noexcept { return m_driver; }
    // The setting that signs this person in; the person is made on first use.
    CloudDatabaseSetting person(const std::string& name);
    // On PostgreSQL, a login role of this world that is no person (outside the person role), such
    // as the owner of the database; its setting names its libpq service. Made on first use.
    CloudDatabaseSetting loginRole(const std::string& name);
    // How long a request of the stand-ins opened from now on waits on the database.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    // A stand-in of its own (its own worker and connections) with the person signed in; the
    // setting can be changed later through the returned slot.
    std::unique_ptr<CloudDatabase> open(const std::string& name);
    std::unique_ptr<CloudDatabase> open(std::shared_ptr<std::optional<CloudDatabaseSetting>> slot);
    // open(name), with the person's container, databases and user record name.
    Person signIn(const std::string& name);
    // A plain SQL connection as the person's own SQL client would make: of its own login role on
    // PostgreSQL, to the shared file on SQLite (where anyone who can open it is everyone).
    // Closed and removed with the world.
    QSqlDatabase rawConnection(const std::string& name);
    // Runs the statements as the administrator of the PostgreSQL database, through psql as an
    // administrator would; throws with psql's messages when one fails.
    void administer(const std::string& sql);
    // Pipes the text into psql on the PostgreSQL database the way an administrator does.
    PsqlOutcome pipeIntoPsql(const std::string& text, const PsqlCall& call);
    // The name of the PostgreSQL database.
    const std::string& databaseName() const noexcept { return m_database; }
    const std::filesystem::path& folder() const noexcept { return m_folder.path(); }

private:
    CloudDatabaseSetting makeRole(const std::string& name, bool isPerson);

    Driver m_driver;
    VaultFixtures::TemporaryFolder m_folder;
    std::string m_database;
    std::map<std::string, CloudDatabaseSetting> m_people;
    std::vector<QString> m_rawConnections;
    std::chrono::milliseconds m_requestTimeout = CloudDatabase::defaultRequestTimeout;
};

// A test of the PostgreSQL server alone: skipped without it, failed without it under CI. A failed
// test prints the server's version and address.
class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A test run once on each driver, each time in a world of its own. Without the PostgreSQL server
// the PostgreSQL run skips, or fails in the test session under CI; a failed PostgreSQL run prints
// the server's version and address.
class DriverTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override;
    void TearDown() override;
    CloudDatabaseWorld& world() { return *m_world; }

private:
    std::unique_ptr<CloudDatabaseWorld> m_world;
};

// Names the instances of a DriverTest suite after their driver.
std::string driverTestName(const ::testing::TestParamInfo<Driver>& info);

// Runs the task to its end; rethrows what it threw.
void awaitDone(QCoro::Task<void> task);
// Runs the task to its end and returns its value; rethrows what it threw.
template <class T> T awaitValue(QCoro::Task<T> task)
{
    return TaskRunner::valueOf(std::move(task));
}
// What the task threw, or null.
std::exception_ptr failureOf(QCoro::Task<void> task);
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    return TaskRunner::failureOf(std::move(task));
}

// Record requests of a test, awaited.
using RecordResults = std::map<CloudKitRecordID, CloudKitRecordResult>;
CloudKitZoneID ownZone(const std::string& zoneName);
void createZone(const Person& person, const std::string& zoneName);
RecordResults save(
    const std::shared_ptr<CloudKitDatabase>& database, std::vector<CloudKitRecord> records);
CloudKitRecord fetch(const std::shared_ptr<CloudKitDatabase>& database, const CloudKitRecordID& id);
// The saved record of a result, failing the test for an error; and the code of an error.
CloudKitRecord savedOf(const RecordResults& results, const CloudKitRecordID& id);
std::optional<CloudKitError::Code> codeOf(const RecordResults& results, const CloudKitRecordID& id);

} // namespace tallykeep::clouddbtest
