// ServiceState: the SQLite schema and its statements.
#include "ServiceState.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "ServiceSupport.h"

namespace testservice {

// Keeps the test service's tokens, codes, accounts, secrets and snapshots in one SQLite connection
// that its threads share. The public operations take the state's mutex, prepare a statement, bind
// values, step it and copy the results out before returning. A Statement owns its SQLite handle
// and turns failures to prepare or step into exceptions, while a missing row comes back as an
// empty optional or false. execute, prepare and rollBack take no lock themselves, so callers must
// already hold it, except in the constructor. Statements must be gone before the connection is
// closed.
ServiceState::Statement::Statement(sqlite3* database, const char* sql)
    : m_database(database)
{
    // A failed prepare leaves the handle null, so nothing leaks although the destructor does not
    // run when a constructor throws.
    if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(database));
    }
}

ServiceState::Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

// Parameters count from 1, result columns from 0. SQLITE_TRANSIENT makes SQLite copy the bytes at
// once, so the argument may be a temporary. The returned reference allows chaining, but on a
// temporary Statement it is valid only until the end of the full expression.
ServiceState::Statement& ServiceState::Statement::bind(int index, const std::string& text)
{
    sqlite3_bind_text(
        m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

ServiceState::Statement& ServiceState::Statement::bindBlob(int index, const std::string& bytes)
{
    sqlite3_bind_blob(
        m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

ServiceState::Statement& ServiceState::Statement::bind(int index, std::int64_t number)
{
    sqlite3_bind_int64(m_statement, index, number);
    return *this;
}

ServiceState::Statement& ServiceState::Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

// True means a row is ready to read, false that the statement has finished. Anything else throws,
// including a database still locked once the busy timeout has passed.
bool ServiceState::Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(m_database));
    }
    return false;
}

// Reads through the blob interface with an explicit size, so it serves text and binary columns
// alike and keeps embedded zero bytes. NULL and an empty value both give an empty string; isNull
// tells them apart.
std::string ServiceState::Statement::text(int column) const
{
    const auto* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

std::int64_t ServiceState::Statement::number(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool ServiceState::Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// SQLite keeps this count per connection, not per statement: read it after step and under the same
// lock, or another thread's write could replace it.
int ServiceState::Statement::changes() const
{
    return sqlite3_changes(m_database);
}

namespace {

// The state holds refresh tokens and vaults: the service's user alone reads it. SQLite gives its
// journal files the mode of the database file.
void keepToOwner(const std::filesystem::path& file)
{
    // O_EXCL makes the open succeed only when the file is new, so it has mode 0600 from its first
    // moment. SQLite then accepts the empty file as a new database.
    const int created
        = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) {
        ::close(created);
        return;
    }
    // Reached when the file could not be created, usually because it exists. The journal files may
    // be absent, so chmod failures are ignored; a path that cannot be used shows up when SQLite
    // opens it.
    for (const char* suffix : { "", "-wal", "-shm" }) {
        ::chmod((file.string() + suffix).c_str(), 0600);
    }
}

} // namespace

ServiceState::ServiceState(const std::filesystem::path& file)
{
    keepToOwner(file);
    if (sqlite3_open(file.c_str(), &m_database) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. The message is copied first
        // because closing frees it.
        const std::string message = sqlite3_errmsg(m_database);
        sqlite3_close(m_database);
        throw std::runtime_error("cannot open the state: " + message);
    }
    // Waits up to 5000 milliseconds for a lock held by another connection before a statement fails
    // as busy.
    sqlite3_busy_timeout(m_database, 5000);
    execute("PRAGMA journal_mode=WAL");
    // With write-ahead logging, this can lose the latest commits on a power failure but does not
    // corrupt the database.
    execute("PRAGMA synchronous=NORMAL");
    execute("CREATE TABLE IF NOT EXISTS secrets(name TEXT PRIMARY KEY, value BLOB NOT NULL)");
    execute("CREATE TABLE IF NOT EXISTS accounts(provider TEXT NOT NULL, subject TEXT NOT NULL,"
            " uid TEXT NOT NULL UNIQUE, PRIMARY KEY(provider, subject))");
    execute("CREATE TABLE IF NOT EXISTS id_tokens(token TEXT PRIMARY KEY, uid TEXT NOT NULL,"
            " expires_at INTEGER NOT NULL)");
    execute("CREATE TABLE IF NOT EXISTS refresh_tokens(token TEXT PRIMARY KEY,"
            " uid TEXT NOT NULL, valid INTEGER NOT NULL, revoked_message TEXT)");
    execute("CREATE TABLE IF NOT EXISTS codes(code TEXT PRIMARY KEY, client_id TEXT NOT NULL,"
            " redirect_uri TEXT NOT NULL, challenge TEXT NOT NULL, subject TEXT NOT NULL,"
            " expires_at INTEGER NOT NULL)");
    execute("CREATE TABLE IF NOT EXISTS snapshots(uid TEXT NOT NULL, access TEXT NOT NULL,"
            " revision INTEGER NOT NULL, ciphertext BLOB NOT NULL, PRIMARY KEY(uid, access))");
}

ServiceState::~ServiceState()
{
    close();
}

// Can be called more than once, since the pointer is cleared. Later operations then throw in
// prepare instead of using a dead handle.
void ServiceState::close()
{
    const std::lock_guard lock(m_mutex);
    if (m_database != nullptr) {
        sqlite3_close(m_database);
        m_database = nullptr;
    }
}

void ServiceState::execute(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "SQLite failed";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

void ServiceState::createTables(const char* sql)
{
    const std::lock_guard lock(m_mutex);
    execute(sql);
}

// Errors are ignored, also when no transaction is open, so this can run while another exception is
// being handled.
void ServiceState::rollBack() noexcept
{
    if (m_database != nullptr) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

ServiceState::Statement ServiceState::prepare(const char* sql)
{
    if (m_database == nullptr) {
        throw std::runtime_error("the state is closed");
    }
    return Statement(m_database, sql);
}

// The value is created on first use and stored, so identity tokens signed with it still verify
// after a restart. Holding the lock over both the lookup and the insert keeps two threads from
// creating different values for one name.
std::string ServiceState::secret(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    auto read = prepare("SELECT value FROM secrets WHERE name = ?");
    if (read.bind(1, name).step()) {
        return read.text(0);
    }
    const std::string value = randomToken(32);
    prepare("INSERT INTO secrets(name, value) VALUES(?, ?)")
        .bind(1, name)
        .bindBlob(2, value)
        .step();
    return value;
}

std::string ServiceState::uidFor(const std::string& provider, const std::string& subject)
{
    const std::lock_guard lock(m_mutex);
    auto read = prepare("SELECT uid FROM accounts WHERE provider = ? AND subject = ?");
    if (read.bind(1, provider).bind(2, subject).step()) {
        return read.text(0);
    }
    // Letters and digits, as the platform's user ids are.
    std::string uid;
    // Drops characters other than letters and digits and keeps at most 28. A clash with an
    // existing uid would break the UNIQUE constraint and throw.
    for (const char character : randomToken(32)) {
        if (std::isalnum(static_cast<unsigned char>(character)) && uid.size() < 28) {
            uid += character;
        }
    }
    prepare("INSERT INTO accounts(provider, subject, uid) VALUES(?, ?, ?)")
        .bind(1, provider)
        .bind(2, subject)
        .bind(3, uid)
        .step();
    return uid;
}

void ServiceState::addIDToken(
    const std::string& token, const std::string& uid, std::int64_t expiresAt)
{
    const std::lock_guard lock(m_mutex);
    prepare("INSERT INTO id_tokens(token, uid, expires_at) VALUES(?, ?, ?)")
        .bind(1, token)
        .bind(2, uid)
        .bind(3, expiresAt)
        .step();
}

std::optional<std::string> ServiceState::uidOfIDToken(const std::string& token, std::int64_t now)
{
    const std::lock_guard lock(m_mutex);
    // The comparison is strict: a token issued at 1000 for 3600 seconds expires at 4600, so it is
    // accepted at 4599 and refused at 4600.
    auto read = prepare("SELECT uid FROM id_tokens WHERE token = ? AND expires_at > ?");
    if (!read.bind(1, token).bind(2, now).step()) {
        return std::nullopt;
    }
    return read.text(0);
}

void ServiceState::addRefreshToken(const std::string& token, const std::string& uid)
{
    const std::lock_guard lock(m_mutex);
    prepare("INSERT INTO refresh_tokens(token, uid, valid) VALUES(?, ?, 1)")
        .bind(1, token)
        .bind(2, uid)
        .step();
}

// Also returns tokens that are invalidated or revoked; the caller must check valid and
// revokedMessage. None means the token was never stored.
std::optional<ServiceState::RefreshToken> ServiceState::refreshToken(const std::string& token)
{
    const std::lock_guard lock(m_mutex);
    auto read = prepare("SELECT uid, valid, revoked_message FROM refresh_tokens WHERE token = ?");
    if (!read.bind(1, token).step()) {
        return std::nullopt;
    }
    RefreshToken found { read.text(0), read.number(1) != 0, std::nullopt };
    if (!read.isNull(2)) {
        found.revokedMessage = read.text(2);
    }
    return found;
}

void ServiceState::invalidateRefreshToken(const std::string& token)
{
    const std::lock_guard lock(m_mutex);
    prepare("UPDATE refresh_tokens SET valid = 0 WHERE token = ?").bind(1, token).step();
}

// Sets only the message and leaves valid as it is; a second call replaces the message. False means
// the token is unknown.
bool ServiceState::revokeRefreshToken(const std::string& token, const std::string& message)
{
    const std::lock_guard lock(m_mutex);
    auto update = prepare("UPDATE refresh_tokens SET revoked_message = ? WHERE token = ?");
    update.bind(1, message).bind(2, token).step();
    return update.changes() > 0;
}

// Covers the tokens stored at this moment; one added later for the same uid is not revoked.
bool ServiceState::revokeRefreshTokensOf(const std::string& uid, const std::string& message)
{
    const std::lock_guard lock(m_mutex);
    auto update = prepare("UPDATE refresh_tokens SET revoked_message = ? WHERE uid = ?");
    update.bind(1, message).bind(2, uid).step();
    return update.changes() > 0;
}

void ServiceState::addCode(const std::string& code, const AuthorizationCode& details)
{
    const std::lock_guard lock(m_mutex);
    prepare("INSERT INTO codes(code, client_id, redirect_uri, challenge, subject, expires_at)"
            " VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, code)
        .bind(2, details.clientID)
        .bind(3, details.redirectURI)
        .bind(4, details.challenge)
        .bind(5, details.subject)
        .bind(6, details.expiresAt)
        .step();
}

// A code works once: it is read and deleted under one lock, so two concurrent exchanges cannot
// both get it. Expiry is not checked here, so an expired code is used up too and the caller must
// compare expiresAt.
std::optional<ServiceState::AuthorizationCode> ServiceState::takeCode(const std::string& code)
{
    const std::lock_guard lock(m_mutex);
    auto read = prepare("SELECT client_id, redirect_uri, challenge, subject, expires_at"
                        " FROM codes WHERE code = ?");
    if (!read.bind(1, code).step()) {
        return std::nullopt;
    }
    AuthorizationCode details { read.text(0), read.text(1), read.text(2), read.text(3),
        read.number(4) };
    prepare("DELETE FROM codes WHERE code = ?").bind(1, code).step();
    return details;
}

std::optional<ServiceState::Snapshot> ServiceState::snapshot(
    const std::string& uid, const std::string& access)
{
    const std::lock_guard lock(m_mutex);
    auto read = prepare("SELECT revision, ciphertext FROM snapshots WHERE uid = ? AND access = ?");
    if (!read.bind(1, uid).bind(2, access).step()) {
        return std::nullopt;
    }
    return Snapshot { static_cast<std::uint64_t>(read.number(0)), read.text(1) };
}

// Saves only if the caller has seen the latest revision. With revision 4 stored and two writers
// both expecting 4, the first stores 5 and the second matches no row and gets false. The same
// happens when a nonzero revision is expected but no snapshot exists.
bool ServiceState::saveSnapshot(const std::string& uid, const std::string& access,
    std::uint64_t expected, const std::string& ciphertext)
{
    const std::lock_guard lock(m_mutex);
    const auto next = static_cast<std::int64_t>(expected + 1);
    // Zero means the caller expects no snapshot yet. If one exists, the primary key conflict is
    // ignored, no row changes and the result is false, leaving the stored snapshot untouched.
    if (expected == 0) {
        auto insert = prepare("INSERT OR IGNORE INTO snapshots(uid, access, revision, ciphertext)"
                              " VALUES(?, ?, 1, ?)");
        insert.bind(1, uid).bind(2, access).bindBlob(3, ciphertext).step();
        return insert.changes() > 0;
    }
    auto update = prepare("UPDATE snapshots SET revision = ?, ciphertext = ?"
                          " WHERE uid = ? AND access = ? AND revision = ?");
    update.bind(1, next)
        .bindBlob(2, ciphertext)
        .bind(3, uid)
        .bind(4, access)
        .bind(5, static_cast<std::int64_t>(expected))
        .step();
    return update.changes() > 0;
}

} // namespace testservice
