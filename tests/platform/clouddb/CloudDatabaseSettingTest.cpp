// The per-user setting as people leave it: only a missing file is "no iCloud account"; every
// setting that cannot be read fails the account check with the setting's own message, which the
// screens show; and a FIFO in the setting's place never holds up whoever reads it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CloudDatabaseWorld.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "runtime/FailureMessage.h"

namespace tallykeep::clouddbtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string settingMessage = "The iCloud database setting can\u2019t be read.";

// The text a screen shows for the failure; none for a success.
std::string messageOf(std::exception_ptr failure)
{
    return failureMessage(std::move(failure)).value_or(QString()).toStdString();
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class CloudDatabaseSettingFile : public ::testing::Test {
protected:
    // What asking for the iCloud account ends with, as the client of the app asks for it.
    std::exception_ptr accountFailure()
    {
        const auto database
            = std::make_shared<CloudDatabase>(CloudDatabase::settingFile(setting), m_folder.path());
        CloudKitVaultAPI client(containerIdentifier, database);
        return failureOf(client.providerAccountID());
    }

    VaultFixtures::TemporaryFolder m_folder;
    fs::path setting = m_folder.path() / std::string(CloudDatabaseSetting::fileName);
};

TEST_F(CloudDatabaseSettingFile, OnlyAMissingFileIsNoAccount)
{
    EXPECT_EQ(vaultErrorCase(accountFailure()), VaultError::Case::iCloudUnavailable);

    writeText(setting, R"({"driver": "sqlite", "user": "alice"})");
    EXPECT_EQ(accountFailure(), nullptr);
}

TEST_F(CloudDatabaseSettingFile, EverySettingThatCannotBeReadSaysSo)
{
    struct BadSetting {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const auto text = [](std::string contents) {
        return [contents](const fs::path& path) { writeText(path, contents); };
    };
    const BadSetting cases[] = {
        { "malformed JSON", text(R"({"driver": "sqlite", "user": "alice")") },
        { "not an object", text(R"(["sqlite", "alice"])") },
        { "a name of the wrong type", text(R"({"driver": "sqlite", "user": 7})") },
        { "an unknown driver", text(R"({"driver": "mysql", "service": "family"})") },
        { "an unknown key", text(R"({"driver": "sqlite", "user": "alice", "host": "x"})") },
        { "a relative file", text(R"({"driver": "sqlite", "user": "alice", "file": "a.db"})") },
        { "empty", text("") },
        { "a folder", [](const fs::path& path) { fs::create_directory(path); } },
        { "the endless /dev/zero",
            [](const fs::path& path) { fs::create_symlink("/dev/zero", path); } },
        { "a symbolic link to itself",
            [](const fs::path& path) { fs::create_symlink(path.filename(), path); } },
        { "100 MB",
            [](const fs::path& path) {
                writeText(path, R"({"driver": "sqlite", "user": "alice"})");
                fs::resize_file(path, 100 * 1024 * 1024);
            } },
        { "no read permission",
            [](const fs::path& path) {
                writeText(path, R"({"driver": "sqlite", "user": "alice"})");
                fs::permissions(path, fs::perms::none);
            } },
    };
    for (const BadSetting& bad : cases) {
        SCOPED_TRACE(bad.what);
        if (std::string_view(bad.what) == "no read permission" && ::geteuid() == 0) {
            continue; // root reads it anyway
        }
        fs::remove_all(setting);
        bad.make(setting);
        const std::exception_ptr failure = accountFailure();
        EXPECT_EQ(messageOf(failure), settingMessage);
        EXPECT_EQ(vaultErrorCase(failure), std::nullopt) << "read as no account";
    }
}

TEST_F(CloudDatabaseSettingFile, AFifoInTheSettingsPlaceIsReportedWithoutWaitingForAWriter)
{
    ASSERT_EQ(::mkfifo(setting.c_str(), 0600), 0);
    const CloudDatabase::SettingSource source = CloudDatabase::settingFile(setting);
    auto reading = std::async(std::launch::async, [&source] {
        try {
            source();
        } catch (const CloudDatabaseSettingError& error) {
            return std::string(error.what());
        }
        return std::string();
    });
    const bool answered = reading.wait_for(10s) == std::future_status::ready;
    if (!answered) {
        // A writer that comes and goes lets a reader stuck in its open go on.
        const int writer = ::open(setting.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    ASSERT_TRUE(answered) << "reading the setting waited for a writer to the FIFO";
    EXPECT_EQ(reading.get(), settingMessage);
    EXPECT_EQ(messageOf(accountFailure()), settingMessage);
}

} // namespace
} // namespace tallykeep::clouddbtest
