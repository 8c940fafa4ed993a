// CloudDatabaseConnection: one open connection to the cloud database of one setting, used only on
// the thread that opened it (a Qt SQL connection belongs to its thread). It opens the database
// for its driver (SQLite in WAL mode with a busy timeout, creating the schema; PostgreSQL through
// the libpq service with lock and statement timeouts, checking the schema an administrator
// installed), knows the login it acts
// as and that login's user record name, runs transactions (BEGIN IMMEDIATE on SQLite, so that
// writers queue instead of failing), keeps its prepared statements for reuse, and maps every
// driver failure once to a CloudKitError that never quotes the driver's text.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clouddb/CloudDatabaseSetting.h"
#include "cloudkit/CloudKitError.h"

class QSqlError;

namespace tallykeep {

class CloudDatabaseConnection {
public:
    // The file of the SQLite database in the data folder, when the setting names none.
    static constexpr std::string_view defaultFileName = "cloud-database.sqlite";
    // How long an SQLite writer waits for another one before the request fails.
    static constexpr int busyTimeoutMilliseconds = 10000;

    // A PostgreSQL statement waits at most requestTimeout, for a lock or for its result; then the
    // request fails with networkFailure. Throws CloudKitError: networkFailure when the server
    // cannot be reached or refuses the login, serviceUnavailable when the database or its schema
    // is missing.
    CloudDatabaseConnection(const CloudDatabaseSetting& setting,
        const std::filesystem::path& dataFolder, std::chrono::milliseconds requestTimeout);
    ~CloudDatabaseConnection();
    CloudDatabaseConnection(const CloudDatabaseConnection&) = delete;
    CloudDatabaseConnection& operator=(const CloudDatabaseConnection&) = delete;

    CloudDatabaseSetting::Driver driver() const noexcept { return m_driver; }
    // The person this connection acts as: the PostgreSQL login role, or the SQLite user.
    const std::string& login() const noexcept { return m_login; }
    // The login's user record name, made once on first use; stable on every computer.
    std::string userRecordName();
    // The login of a user record name, or none for nobody.
    std::optional<std::string> loginOf(const std::string& userRecordName);
    // True once a failure showed that the connection itself is gone.
    bool isBroken() const noexcept { return m_broken; }

    // All or nothing: rolled back on destruction unless committed. A write transaction holds
    // SQLite's write lock from its start.
    class Transaction {
    public:
        Transaction(CloudDatabaseConnection& connection, bool write);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        CloudDatabaseConnection& m_connection;
        bool m_open = true;
    };

    // Runs the statement, prepared once and kept, with the values bound in order. The query
    // stays valid until the same statement runs again. Throws CloudKitError.
    QSqlQuery& run(std::string_view sql, std::initializer_list<QVariant> values = {});
    // Rows changed by the last statement run.
    int changedRows(QSqlQuery& query) const;
    // The error a driver failure stands for; marks the connection broken when it is.
    CloudKitError failure(const QSqlError& error);

private:
    void execute(const QString& sql);
    void openSQLite(const CloudDatabaseSetting& setting, const std::filesystem::path& dataFolder);
    void openPostgreSQL(
        const CloudDatabaseSetting& setting, std::chrono::milliseconds requestTimeout);
    void checkSchema();

    QString m_name;
    CloudDatabaseSetting::Driver m_driver;
    std::string m_login;
    std::optional<std::string> m_recordName;
    std::map<std::string, std::unique_ptr<QSqlQuery>, std::less<>> m_statements;
    bool m_broken = false;
};

} // namespace tallykeep
