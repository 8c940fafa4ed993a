// Reading the connection setting: small, strict, and without any credential of its own.
#include "clouddb/CloudDatabaseSetting.h"

#include <algorithm>
#include <cstdlib>

#include "storage/AtomicFile.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Turns the JSON text that names a user's cloud database into a checked setting, and back. Loading
// takes the bytes from disk and hands them to the parser, which fills the result field by field
// and throws the same error for each kind of bad input, so a caller learns that the setting is
// unusable but not why. The writing direction leaves out an empty path, which the parser would
// refuse, so a parsed setting can be written and read in again. No state is kept between calls.
constexpr std::size_t maxNameSize = 64;
constexpr std::size_t maxPathSize = 4096;

bool validName(std::string_view name)
{
    // Compares against ASCII ranges, so the answer does not depend on the locale; the size bound
    // counts bytes.
    return !name.empty() && name.size() <= maxNameSize
        && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '.' || c == '_' || c == '-';
           });
}

std::string requiredName(const nlohmann::json& object, std::string_view key)
{
    const auto* value = Json::field(object, key);
    if (!value || !value->is_string() || !validName(value->get<std::string>())) {
        throw CloudDatabaseSettingError();
    }
    return value->get<std::string>();
}

} // namespace

CloudDatabaseSettingError::CloudDatabaseSettingError()
    : std::runtime_error("The iCloud database setting can’t be read.")
{
}

CloudDatabaseSetting CloudDatabaseSetting::parse(std::string_view text)
{
    nlohmann::json object;
    try {
        object = Json::parse(text, maxFileSize);
    } catch (const JsonDecodeError&) {
        throw CloudDatabaseSettingError();
    }
    if (!object.is_object()) {
        throw CloudDatabaseSettingError();
    }
    const auto* driver = Json::field(object, "driver");
    if (!driver || !driver->is_string()) {
        throw CloudDatabaseSettingError();
    }
    CloudDatabaseSetting setting;
    std::size_t keys = 1;
    if (driver->get<std::string>() == "sqlite") {
        setting.driver = Driver::sqlite;
        setting.user = requiredName(object, "user");
        ++keys;
        // Without this key the path stays empty. A key that is present but holds an empty string
        // is refused below, because an empty path is not absolute.
        if (const auto* file = Json::field(object, "file")) {
            if (!file->is_string()) {
                throw CloudDatabaseSettingError();
            }
            setting.file = file->get<std::string>();
            const std::filesystem::path path(setting.file);
            // A JSON string can carry a NUL character, at which C file functions would stop and
            // open a shorter path than the one checked here.
            if (setting.file.size() > maxPathSize || !path.is_absolute()
                || setting.file.find('\0') != std::string::npos) {
                throw CloudDatabaseSettingError();
            }
            ++keys;
        }
    } else if (driver->get<std::string>() == "postgresql") {
        setting.driver = Driver::postgresql;
        setting.service = requiredName(object, "service");
        ++keys;
    } else {
        throw CloudDatabaseSettingError();
    }
    // Each accepted key was counted, so a larger object holds a key that was not read: {"driver":
    // "sqlite", "user": "ann", "service": "x"} has 3 keys against a count of 2 and is refused.
    if (object.size() != keys) {
        throw CloudDatabaseSettingError();
    }
    return setting;
}

std::optional<CloudDatabaseSetting> CloudDatabaseSetting::load(const std::filesystem::path& path)
{
    // Read as the vault files are: the open never waits (a FIFO in the setting's place would
    // otherwise hold the window up for good), and only a regular file within the bound is read.
    std::optional<std::vector<std::uint8_t>> content;
    try {
        content = AtomicFile::read(path, maxFileSize);
    } catch (const std::exception&) {
        throw CloudDatabaseSettingError();
    }
    if (!content) {
        return std::nullopt;
    }
    return parse(std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
}

std::filesystem::path CloudDatabaseSetting::defaultPath(std::string_view bundleIdentifier)
{
    std::filesystem::path base;
    // A relative or empty value is passed over as if it were unset, and HOME then has to pass the
    // same test.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        // Nowhere to look: no setting, so no account.
        return {};
    }
    return base / std::string(bundleIdentifier) / std::string(fileName);
}

std::string CloudDatabaseSetting::text() const
{
    nlohmann::json object;
    if (driver == Driver::sqlite) {
        object["driver"] = "sqlite";
        object["user"] = user;
        if (!file.empty()) {
            object["file"] = file;
        }
    } else {
        object["driver"] = "postgresql";
        object["service"] = service;
    }
    return Json::write(object);
}

} // namespace tallykeep
