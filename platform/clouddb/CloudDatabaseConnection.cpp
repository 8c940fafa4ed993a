// Opening the cloud database and running statements on it.
#include "clouddb/CloudDatabaseConnection.h"

#include <QSqlError>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clouddb/CloudDatabaseSchema.h"
#include "clouddb/CloudDatabaseValues.h"

namespace tallykeep {
namespace {

constexpr std::size_t recordNameBytes = 16;

QString nextConnectionName()
{
    static std::atomic<int> counter { 0 };
    return QStringLiteral("tallykeep-clouddb-%1").arg(++counter);
}

// The database holds share tokens, user names and sealed vaults: a new one is its user's alone,
// and SQLite gives its journal files the mode of the database file. Files made before lose what
// they granted everyone; a group they were shared with keeps its access.
void keepToOwner(const std::filesystem::path& file)
{
    const int created
        = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) {
        ::close(created);
        return;
    }
    for (const char* suffix : { "", "-wal", "-shm" }) {
        const std::string path = file.string() + suffix;
        struct stat status { };
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid() && (status.st_mode & S_IRWXO) != 0) {
            ::chmod(path.c_str(), status.st_mode & 0770);
        }
    }
}

QSqlDatabase databaseNamed(const QString& name)
{
    return QSqlDatabase::database(name, false);
}

} // namespace

CloudDatabaseConnection::CloudDatabaseConnection(const CloudDatabaseSetting& setting,
    const std::filesystem::path& dataFolder, std::chrono::milliseconds requestTimeout)
    : m_name(nextConnectionName())
    , m_driver(setting.driver)
{
    try {
        if (m_driver == CloudDatabaseSetting::Driver::sqlite) {
            openSQLite(setting, dataFolder);
        } else {
            openPostgreSQL(setting, requestTimeout);
        }
        checkSchema();
    } catch (...) {
        m_statements.clear();
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

CloudDatabaseConnection::~CloudDatabaseConnection()
{
    // Statements first: a connection is removed only when nothing uses it any more.
    m_statements.clear();
    {
        QSqlDatabase database = databaseNamed(m_name);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void CloudDatabaseConnection::openSQLite(
    const CloudDatabaseSetting& setting, const std::filesystem::path& dataFolder)
{
    const std::filesystem::path file = setting.file.empty()
        ? dataFolder / std::string(defaultFileName)
        : std::filesystem::path(setting.file);
    keepToOwner(file);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    database.setDatabaseName(QString::fromStdString(file.string()));
    database.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds));
    if (!database.open()) {
        throw CloudKitError(CloudKitError::Code::serviceUnavailable);
    }
    // Readers never wait for the writer, and a writer's commit survives a crash of the program.
    execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    execute(QStringLiteral("PRAGMA foreign_keys=ON"));
    {
        Transaction transaction(*this, true);
        for (const std::string& statement : CloudDatabaseSchema::tables(m_driver)) {
            execute(QString::fromStdString(statement));
        }
        transaction.commit();
    }
    m_login = setting.user;
}

void CloudDatabaseConnection::openPostgreSQL(
    const CloudDatabaseSetting& setting, std::chrono::milliseconds requestTimeout)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    // The service name is checked to be a plain word, so it cannot add options of its own.
    database.setConnectOptions(
        QStringLiteral("service=%1;connect_timeout=10;application_name=tallykeep")
            .arg(QString::fromStdString(setting.service)));
    if (!database.open()) {
        throw CloudKitError(CloudKitError::Code::networkFailure);
    }
    // The setup's tables live in public. The default search path looks first in a schema named
    // after the login, which whoever may create schemas in the database could make and fill with
    // tables of the same names: the statements would then read and write theirs.
    execute(QStringLiteral("SET search_path = pg_catalog, public"));
    // The role that logged in: the server's rules key on it, never on a role set later.
    QSqlQuery& login = run("SELECT session_user");
    if (!login.next()) {
        throw CloudKitError(CloudKitError::Code::internalError);
    }
    m_login = login.value(0).toString().toStdString();
    login.finish();
    // Anyone who may write a table may also lock it for as long as they like: no statement waits
    // longer than a request over HTTPS would, so that a request ends as unreachable instead of
    // holding up every request queued behind it.
    const QString timeout = QString::number(requestTimeout.count());
    execute(QStringLiteral("SET lock_timeout = ") + timeout);
    execute(QStringLiteral("SET statement_timeout = ") + timeout);
}

void CloudDatabaseConnection::checkSchema()
{
    QSqlQuery& query = run("SELECT version FROM ck_schema");
    const bool current = query.next() && query.value(0).toInt() == CloudDatabaseSchema::version;
    query.finish();
    if (!current) {
        throw CloudKitError(CloudKitError::Code::serviceUnavailable);
    }
}

std::string CloudDatabaseConnection::userRecordName()
{
    if (m_recordName) {
        return *m_recordName;
    }
    const QString login = QString::fromStdString(m_login);
    {
        const std::string candidate = "_" + CloudDatabaseValues::randomHex(recordNameBytes);
        Transaction transaction(*this, true);
        run("INSERT INTO ck_users (login, record_name) VALUES (?, ?) ON CONFLICT DO NOTHING",
            { login, QString::fromStdString(candidate) });
        transaction.commit();
    }
    QSqlQuery& query = run("SELECT record_name FROM ck_users WHERE login = ?", { login });
    if (!query.next()) {
        throw CloudKitError(CloudKitError::Code::internalError);
    }
    m_recordName = query.value(0).toString().toStdString();
    query.finish();
    return *m_recordName;
}

std::optional<std::string> CloudDatabaseConnection::loginOf(const std::string& userRecordName)
{
    QSqlQuery& query = run("SELECT login FROM ck_users WHERE record_name = ?",
        { QString::fromStdString(userRecordName) });
    std::optional<std::string> login;
    if (query.next()) {
        login = query.value(0).toString().toStdString();
    }
    query.finish();
    return login;
}

QSqlQuery& CloudDatabaseConnection::run(
    std::string_view sql, std::initializer_list<QVariant> values)
{
    auto statement = m_statements.find(sql);
    if (statement == m_statements.end()) {
        auto query = std::make_unique<QSqlQuery>(databaseNamed(m_name));
        query->setForwardOnly(true);
        if (!query->prepare(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())))) {
            throw failure(query->lastError());
        }
        statement = m_statements.emplace(std::string(sql), std::move(query)).first;
    }
    QSqlQuery& query = *statement->second;
    query.finish();
    int index = 0;
    for (const QVariant& value : values) {
        query.bindValue(index++, value);
    }
    if (!query.exec()) {
        throw failure(query.lastError());
    }
    return query;
}

int CloudDatabaseConnection::changedRows(QSqlQuery& query) const
{
    return query.numRowsAffected();
}

void CloudDatabaseConnection::execute(const QString& sql)
{
    QSqlQuery query(databaseNamed(m_name));
    if (!query.exec(sql)) {
        throw failure(query.lastError());
    }
}

CloudKitError CloudDatabaseConnection::failure(const QSqlError& error)
{
    using Code = CloudKitError::Code;
    const QString state = error.nativeErrorCode();
    // SQLITE_CONSTRAINT (extended: its low byte) with the message of the schema's own bound: the
    // record is too large, and the connection is fine, though Qt files every failed SQLite step as
    // a connection error.
    constexpr int sqliteConstraint = 19;
    if (m_driver == CloudDatabaseSetting::Driver::sqlite
        && (state.toInt() & 0xff) == sqliteConstraint
        && error.databaseText()
            == QLatin1String(CloudDatabaseSchema::fieldsTooLarge.data(),
                static_cast<qsizetype>(CloudDatabaseSchema::fieldsTooLarge.size()))) {
        return CloudKitError(Code::limitExceeded);
    }
    if (error.type() == QSqlError::ConnectionError) {
        m_broken = true;
        return CloudKitError(Code::networkFailure);
    }
    if (m_driver == CloudDatabaseSetting::Driver::sqlite) {
        // SQLITE_BUSY and SQLITE_LOCKED: another writer held on past the busy timeout.
        if (state == QLatin1String("5") || state == QLatin1String("6")) {
            return CloudKitError(Code::serviceUnavailable);
        }
        return CloudKitError(Code::internalError);
    }
    if (state.isEmpty() || state.startsWith(QLatin1String("08"))
        || state.startsWith(QLatin1String("57P"))) {
        m_broken = true;
        return CloudKitError(Code::networkFailure);
    }
    // A lock not granted in time, or a statement that ran out of time: the connection stays.
    if (state == QLatin1String("55P03") || state == QLatin1String("57014")) {
        return CloudKitError(Code::networkFailure);
    }
    // program_limit_exceeded: record fields over the schema's bound, or a name past an index's.
    if (state == QLatin1String("54000")) {
        return CloudKitError(Code::limitExceeded);
    }
    if (state == QLatin1String("42501")) {
        return CloudKitError(Code::permissionFailure);
    }
    // A serialization failure or a deadlock: another writer won; the caller reads again.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01")) {
        return CloudKitError(Code::serverRecordChanged);
    }
    if (state == QLatin1String("42P01")) {
        return CloudKitError(Code::serviceUnavailable);
    }
    return CloudKitError(Code::internalError);
}

CloudDatabaseConnection::Transaction::Transaction(CloudDatabaseConnection& connection, bool write)
    : m_connection(connection)
{
    if (connection.m_driver == CloudDatabaseSetting::Driver::sqlite) {
        connection.execute(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } else {
        connection.execute(QStringLiteral("BEGIN"));
    }
}

CloudDatabaseConnection::Transaction::~Transaction()
{
    if (m_open) {
        // A failed rollback leaves nothing to do: the connection is dropped as broken, or the
        // transaction ends with it.
        try {
            m_connection.execute(QStringLiteral("ROLLBACK"));
        } catch (const CloudKitError&) {
        }
    }
}

void CloudDatabaseConnection::Transaction::commit()
{
    m_connection.execute(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace tallykeep
