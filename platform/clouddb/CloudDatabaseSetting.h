// CloudDatabaseSetting: which cloud database is this user's "iCloud account". One small JSON file
// per user names it: an SQLite file on this computer (the data folder's by default) for a named
// person, or a PostgreSQL server through a libpq service name, whose service file and password
// file hold the host, database, login role and password. Without the file there is no account.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallykeep {

class CloudDatabaseSettingError : public std::runtime_error {
public:
    CloudDatabaseSettingError();
};

struct CloudDatabaseSetting {
    enum class Driver { sqlite, postgresql };

    static constexpr std::string_view fileName = "cloud-database.json";
    static constexpr std::size_t maxFileSize = 4096;

    Driver driver = Driver::sqlite;
    // SQLite: the person this computer's user is in the file.
    std::string user;
    // SQLite: the database file; empty for the one in the data folder.
    std::string file;
    // PostgreSQL: the libpq service that names the server, the database and the login role.
    std::string service;

    bool operator==(const CloudDatabaseSetting&) const = default;

    // {"driver": "sqlite", "user": NAME[, "file": ABSOLUTE PATH]} or
    // {"driver": "postgresql", "service": NAME}; names are 1 to 64 of A-Z a-z 0-9 . _ -.
    // Anything else throws CloudDatabaseSettingError.
    static CloudDatabaseSetting parse(std::string_view text);
    // None when the file does not exist; throws CloudDatabaseSettingError when it is not a regular
    // file, is larger than maxFileSize, cannot be read or does not parse. The open never waits.
    static std::optional<CloudDatabaseSetting> load(const std::filesystem::path& path);
    // $XDG_CONFIG_HOME (else ~/.config) / bundle identifier / fileName; empty without either.
    static std::filesystem::path defaultPath(std::string_view bundleIdentifier);

    std::string text() const;
};

} // namespace tallykeep
