// Files that hold share tokens, user names and sealed vaults, or a service's refresh tokens, stay
// their user's own whatever the umask: an SQLite cloud database with its journal files, and the
// test service's state.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <sys/stat.h>

#include "CloudDatabaseWorld.h"

namespace tallykeep::clouddbtest {
namespace {

constexpr int serviceStartTimeout = 15000;
constexpr const char* journalSuffixes[] = { "", "-wal", "-shm" };

// The permission bits of a file, or none when it does not exist.
std::optional<mode_t> modeOf(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mode & 0777;
}

class FileModes : public ::testing::Test {
protected:
    // The umask most systems start users with, which leaves new files readable by everyone.
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

private:
    mode_t m_umask = 0;
};

TEST_F(FileModes, ANewCloudDatabaseAndItsJournalAreTheUsersOwn)
{
    CloudDatabaseWorld world(Driver::sqlite);
    Person alice = world.signIn("alice");
    // A write, so that the journal files exist while the connection stays open.
    createZone(alice, "vault");

    const std::string file = world.person("alice").file;
    for (const char* suffix : journalSuffixes) {
        EXPECT_EQ(modeOf(file + suffix), std::optional<mode_t>(0600)) << "file" << suffix;
    }
}

TEST_F(FileModes, AnExistingCloudDatabaseIsClosedToOtherUsers)
{
    CloudDatabaseWorld world(Driver::sqlite);
    const std::string file = world.person("alice").file;
    std::ofstream(file).flush();
    // Shared with a group on purpose: that stays.
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);

    Person alice = world.signIn("alice");
    createZone(alice, "vault");

    EXPECT_EQ(modeOf(file), std::optional<mode_t>(0660));
    EXPECT_EQ(modeOf(file + "-wal"), std::optional<mode_t>(0660));
}

TEST_F(FileModes, TheTestServiceKeepsItsStateToItself)
{
    VaultFixtures::TemporaryFolder state;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QStringLiteral(TK_TEST_SERVICE_PROGRAM),
        { QStringLiteral("--state"), QString::fromStdString(state.path().string()) });
    ASSERT_TRUE(service.waitForStarted(serviceStartTimeout));
    // It prints its port once its state is open.
    while (!service.canReadLine()) {
        ASSERT_TRUE(service.waitForReadyRead(serviceStartTimeout)) << "the service did not start";
    }

    const std::string file = (state.path() / "service.sqlite").string();
    for (const char* suffix : journalSuffixes) {
        EXPECT_EQ(modeOf(file + suffix), std::optional<mode_t>(0600)) << "file" << suffix;
    }
    service.kill();
    service.waitForFinished(serviceStartTimeout);
}

} // namespace
} // namespace tallykeep::clouddbtest
