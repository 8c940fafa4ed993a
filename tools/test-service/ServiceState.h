// ServiceState: everything the test service must keep across requests and restarts, in one SQLite
// file: the accounts of the identity platform and their tokens, the stand-in OAuth provider's
// codes, the signing key of its ID tokens, and the snapshots of "v1/vault". Further interfaces
// keep their tables in the same file through transaction() (ManagedVaults). One connection under
// a lock serves every request thread; every value reaches SQL as a bound parameter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace testservice {

class ServiceState {
public:
    // One prepared statement; values are bound by position, columns read by index.
    class Statement {
    public:
        Statement(sqlite3* database, const char* sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& bind(int index, const std::string& text);
        Statement& bindBlob(int index, const std::string& bytes);
        Statement& bind(int index, std::int64_t number);
        Statement& bindNull(int index);

        // True while a row is available.
        bool step();

        std::string text(int column) const;
        std::int64_t number(int column) const;
        bool isNull(int column) const;
        int changes() const;

    private:
        sqlite3* m_database;
        sqlite3_stmt* m_statement = nullptr;
    };

    // What the work of a transaction prepares its statements on.
    class Transaction {
    public:
        Statement prepare(const char* sql) { return m_state.prepare(sql); }

    private:
        friend class ServiceState;
        explicit Transaction(ServiceState& state)
            : m_state(state)
        {
        }

        ServiceState& m_state;
    };

    struct RefreshToken {
        std::string uid;
        // Replaced by a newer one while the service invalidates old tokens.
        bool valid = true;
        // The refusal the next refresh with it gets ("USER_DISABLED", ...), once revoked.
        std::optional<std::string> revokedMessage;
    };

    struct AuthorizationCode {
        std::string clientID;
        std::string redirectURI;
        std::string challenge;
        std::string subject;
        std::int64_t expiresAt = 0;
    };

    struct Snapshot {
        std::uint64_t revision = 0;
        std::string ciphertext;
    };

    explicit ServiceState(const std::filesystem::path& file);
    ~ServiceState();
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;

    // A random value made once and kept: the key that signs stand-in ID tokens.
    std::string secret(const std::string& name);

    // The stable uid of a provider's subject, made on first sight.
    std::string uidFor(const std::string& provider, const std::string& subject);

    void addIDToken(const std::string& token, const std::string& uid, std::int64_t expiresAt);
    // The uid of a token that has not expired at now.
    std::optional<std::string> uidOfIDToken(const std::string& token, std::int64_t now);

    void addRefreshToken(const std::string& token, const std::string& uid);
    std::optional<RefreshToken> refreshToken(const std::string& token);
    void invalidateRefreshToken(const std::string& token);
    // Revokes one token, or every token of a uid; false when none matched.
    bool revokeRefreshToken(const std::string& token, const std::string& message);
    bool revokeRefreshTokensOf(const std::string& uid, const std::string& message);

    void addCode(const std::string& code, const AuthorizationCode& details);
    // The code's details, consumed: a second take finds nothing.
    std::optional<AuthorizationCode> takeCode(const std::string& code);

    std::optional<Snapshot> snapshot(const std::string& uid, const std::string& access);
    // Saves revision expected + 1 only when the stored revision is expected (0: none); false
    // otherwise. One transaction: a crash leaves the old snapshot or the new one.
    bool saveSnapshot(const std::string& uid, const std::string& access, std::uint64_t expected,
        const std::string& ciphertext);

    // Runs the statements of a schema (CREATE TABLE IF NOT EXISTS ...) once, under the lock.
    void createTables(const char* sql);
    // Runs work under the lock inside one SQLite transaction: committed when work returns,
    // rolled back when it throws, so a crash or a refusal half way leaves nothing behind.
    template <class Work> std::invoke_result_t<Work&, Transaction&> transaction(Work work)
    {
        const std::lock_guard lock(m_mutex);
        execute("BEGIN IMMEDIATE");
        Transaction session(*this);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, Transaction&>>) {
                work(session);
                execute("COMMIT");
            } else {
                auto result = work(session);
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollBack();
            throw;
        }
    }

    // Closes the database for a quick exit; later calls fail.
    void close();

private:
    void execute(const char* sql);
    void rollBack() noexcept;
    Statement prepare(const char* sql);

    std::mutex m_mutex;
    sqlite3* m_database = nullptr;
};

} // namespace testservice
