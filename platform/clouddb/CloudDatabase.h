// CloudDatabase: the Linux stand-in for CloudKit. A cloud record database, embedded in SQLite or
// on a PostgreSQL server shared by several computers and people, with exactly what the vault's
// iCloud operations use: account status and user record names, private and shared databases,
// zones, records with change tags saved atomically only if unchanged, shares with minted URLs,
// participants with role, permission and acceptance, share metadata and acceptance.
//
// Which database, and which person in it, is this user's "iCloud account" comes from the
// connection setting, read anew for every request; without one the account status is noAccount,
// and one that cannot be read fails the status call with its own CloudDatabaseSettingError.
// Requests run on a worker thread of their own that owns the database connections (a Qt SQL
// connection belongs to its thread), so the main thread's event loop never waits for the disk or
// the server; the calls resume on the awaiting thread. Only the account status (a read of a file
// of a few hundred bytes) and a user record name already looked up answer without the worker.
// A request waits on the server at most the request timeout (another person's lock included),
// so a request never holds up the ones queued behind it for longer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "clouddb/CloudDatabaseFaults.h"
#include "clouddb/CloudDatabaseSetting.h"
#include "cloudkit/CloudKitContainer.h"

namespace tallykeep {

class CloudDatabase final : public CloudKitService {
public:
    // The current setting, or none without an account; throws CloudDatabaseSettingError for a
    // setting that cannot be read.
    using SettingSource = std::function<std::optional<CloudDatabaseSetting>()>;

    // As long as the HTTPS transport waits for a reply.
    static constexpr std::chrono::milliseconds defaultRequestTimeout = std::chrono::seconds(20);

    // dataFolder holds the SQLite database of a setting that names no file.
    CloudDatabase(SettingSource setting, std::filesystem::path dataFolder,
        std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
    // Reads the setting file at that path for every request.
    static SettingSource settingFile(std::filesystem::path path);
    // Waits for the requests in flight, then closes every connection.
    ~CloudDatabase() override;
    CloudDatabase(const CloudDatabase&) = delete;
    CloudDatabase& operator=(const CloudDatabase&) = delete;

    std::shared_ptr<CloudKitContainer> container(const std::string& identifier) override;

    // For tests: faults injected into the requests of this instance.
    CloudDatabaseFaults& faults();

    class Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace tallykeep
