// Crash-safe private files and the data-folder lock, exercised with real processes: a writer
// killed at random moments, a write that the kernel refuses half-way, a second app process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileFaults.h"
#include "VaultFixtures.h"
#include "crypto/VaultCipher.h"
#include "storage/AtomicFile.h"
#include "storage/DataFolderLock.h"
#include "storage/VaultFileError.h"

namespace tallykeep {
namespace {

using VaultFixtures::TemporaryFolder;

constexpr std::size_t anySize = std::size_t { 1 } << 20;

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Runs the body in a child process and returns its exit status; the body must end with _exit.
int inChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A kill tests the atomicity of the rename, which every file system gives; durability against
// power loss cannot be tested by killing a process. So the writer works in memory where it can:
// there fsync costs nothing, while on a disk a killed process waits for its fsync to end, and a
// few hundred kills would take many seconds.
std::filesystem::path fastFolderBase()
{
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
        ? std::filesystem::path("/dev/shm")
        : std::filesystem::temp_directory_path();
}

// A fork costs about 10 ms on a small virtual machine and several times that under the address
// sanitizer, which also slows every write; the rounds are kept to a few seconds in both builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr int killRounds = 60;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int killRounds = 60;
#else
constexpr int killRounds = 200;
#endif
#else
constexpr int killRounds = 200;
#endif

TEST(AtomicFile, KilledWriterLeavesTheOldOrTheNewFileWhole)
{
    const TemporaryFolder folder(fastFolderBase());
    const auto target = folder.path() / "vault-test.bin";
    const Bytes key(32, 7);
    const auto context = viewOf("crash/label");
    // Different sizes, so that a file torn between the two could not pass for either.
    const auto plainA = bytesOf(std::string(6000, 'a'));
    const auto plainB = bytesOf(std::string(21000, 'b'));
    const auto sealedA = VaultCipher::seal(plainA, key, context);
    const auto sealedB = VaultCipher::seal(plainB, key, context);

    const auto timing = std::chrono::steady_clock::now();
    constexpr int timedWrites = 5;
    for (int write = 0; write < timedWrites; ++write) {
        AtomicFile::write(target, sealedA);
    }
    const auto oneWrite = (std::chrono::steady_clock::now() - timing) / timedWrites;
    const auto longestDelay = std::chrono::duration_cast<std::chrono::microseconds>(oneWrite * 2);

    // The kill lands within about two writes after the writer has written twice: its first
    // writes after the fork are slow (much slower under the address sanitizer) while the
    // process copies the pages it touches.
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> delay(0, std::max<long>(longestDelay.count(), 100));
    int seenA = 0;
    int seenB = 0;
    for (int round = 0; round < killRounds; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            try {
                for (int write = 0;; ++write) {
                    AtomicFile::write(target, write % 2 == 0 ? sealedB : sealedA);
                    if (write == 1) {
                        const char byte = 1;
                        (void)!::write(started[1], &byte, 1);
                    }
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        char byte = 0;
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;

        const auto sealed = AtomicFile::read(target, anySize);
        ASSERT_TRUE(sealed.has_value()) << "round " << round;
        const auto plaintext = VaultCipher::open(*sealed, key, context);
        ASSERT_TRUE(plaintext == plainA || plaintext == plainB) << "round " << round;
        ++(plaintext == plainA ? seenA : seenB);
    }
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
    ::close(started[0]);
    ::close(started[1]);

    // Temporary files of the killed writers go with the next write of the same file.
    for (const auto& name : folder.names()) {
        const bool expected
            = name == "vault-test.bin" || AtomicFile::isTemporaryName(name, "vault-test.bin");
        EXPECT_TRUE(expected) << name;
    }
    AtomicFile::write(target, sealedA);
    EXPECT_EQ(folder.names(), std::vector<std::string> { "vault-test.bin" });
}

TEST(AtomicFile, RefusedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const TemporaryFolder folder;
    const auto target = folder.path() / "file.bin";
    const std::vector<std::uint8_t> old(100, 1);
    AtomicFile::write(target, old);

    // The kernel refuses the write half-way: the file-size limit is below the new contents.
    const int exitStatus = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            AtomicFile::write(target, std::vector<std::uint8_t>(10000, 2));
        } catch (const std::filesystem::filesystem_error& error) {
            ::_exit(error.code().value() == EFBIG ? 0 : 2);
        }
        ::_exit(3);
    });

    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(AtomicFile::read(target, anySize), old);
    EXPECT_EQ(folder.names(), std::vector<std::string> { "file.bin" });
}

TEST(AtomicFile, FoldersArePrivateAndFilesReadableOnlyByTheUser)
{
    const TemporaryFolder folder;
    const auto nested = folder.path() / "data" / "app" / "vaults";
    AtomicFile::createFolders(nested);
    AtomicFile::createFolders(nested);
    AtomicFile::write(nested / "file.bin", std::vector<std::uint8_t> { 1 });

    EXPECT_EQ(modeOf(folder.path() / "data"), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(nested / "file.bin"), 0600u);
}

TEST(AtomicFile, MissingFileReadsAsNothingAndOtherFailuresKeepTheirErrno)
{
    const TemporaryFolder folder;
    EXPECT_EQ(AtomicFile::read(folder.path() / "absent", anySize), std::nullopt);
    EXPECT_EQ(AtomicFile::read(folder.path() / "absent" / "file", anySize), std::nullopt);
    EXPECT_FALSE(AtomicFile::remove(folder.path() / "absent"));

    try {
        AtomicFile::read(folder.path(), anySize);
        FAIL() << "read a folder";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
    AtomicFile::write(folder.path() / "file", std::vector<std::uint8_t> { 1 });
    try {
        AtomicFile::createFolders(folder.path() / "file" / "below");
        FAIL() << "created a folder below a file";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
}

// Runs the action in another thread, so that an open that blocks fails the test instead of
// hanging it; a writer end opened on the FIFO then lets it return.
bool returnsPromptly(const std::filesystem::path& fifo, const std::function<void()>& action)
{
    auto running = std::async(std::launch::async, action);
    if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return true;
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    running.wait();
    ::close(writer);
    return false;
}

TEST(AtomicFile, ReadRefusesAnythingButARegularFileWithinItsBound)
{
    const TemporaryFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool refused = false;
    EXPECT_TRUE(returnsPromptly(fifo, [&] {
        try {
            AtomicFile::read(fifo, anySize);
        } catch (const NotARegularFileError&) {
            refused = true;
        } catch (...) {
        }
    }));
    EXPECT_TRUE(refused);
    EXPECT_THROW(AtomicFile::read("/dev/zero", anySize), NotARegularFileError);

    const auto file = folder.path() / "file";
    AtomicFile::write(file, std::vector<std::uint8_t>(100, 1));
    EXPECT_EQ(AtomicFile::read(file, 100), std::vector<std::uint8_t>(100, 1));
    EXPECT_THROW(AtomicFile::read(file, 99), FileTooLargeError);
}

TEST(AtomicFile, FailedFolderSyncAfterTheRenameLeavesTheNewFileInPlace)
{
    const TemporaryFolder folder;
    const auto target = folder.path() / "file.bin";
    AtomicFile::write(target, std::vector<std::uint8_t>(10, 1));
    const FileFaults::Injected fault(FileFaults::Call::folderSync, EIO, "file.bin");

    EXPECT_THROW(AtomicFile::write(target, std::vector<std::uint8_t>(20, 2)), NotDurableError);
    EXPECT_EQ(fault.hits(), 1);
    EXPECT_EQ(AtomicFile::read(target, anySize), std::vector<std::uint8_t>(20, 2));
    EXPECT_EQ(folder.names(), std::vector<std::string> { "file.bin" });
}

TEST(DataFolderLock, SecondProcessIsRefusedUntilTheFirstExits)
{
    const TemporaryFolder folder;
    const auto dataFolder = folder.path() / "vaults";
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);

    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        const DataFolderLock lock(dataFolder);
        char byte = 1;
        (void)!::write(locked[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);

    try {
        const DataFolderLock second(dataFolder);
        ADD_FAILURE() << "took a lock held by another process";
    } catch (const DataFolderInUseError& error) {
        EXPECT_STREQ(error.what(), "Tallykeep is already running with this data folder.");
    }

    (void)!::write(release[1], &byte, 1);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_NO_THROW(DataFolderLock { dataFolder });
    EXPECT_EQ(modeOf(dataFolder), 0700u);
    EXPECT_EQ(modeOf(dataFolder / ".lock"), 0600u);
    for (int fd : { locked[0], locked[1], release[0], release[1] }) {
        ::close(fd);
    }
}

TEST(DataFolderLock, IsHeldForTheLifeOfTheObject)
{
    const TemporaryFolder folder;
    {
        const DataFolderLock lock(folder.path());
        EXPECT_THROW(DataFolderLock { folder.path() }, DataFolderInUseError);
    }
    EXPECT_NO_THROW(DataFolderLock { folder.path() });
}

TEST(DataFolderLock, SomethingOtherThanAFileInTheLockFilesPlaceIsRefusedWithoutWaiting)
{
    const TemporaryFolder folder;
    const auto lockFile = folder.path() / DataFolderLock::lockFileName;
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    std::optional<VaultFileError::Case> refusal;
    EXPECT_TRUE(returnsPromptly(lockFile, [&] {
        try {
            const DataFolderLock lock(folder.path());
        } catch (const VaultFileError& error) {
            refusal = error.errorCase();
        } catch (...) {
        }
    }));
    EXPECT_EQ(refusal, VaultFileError::Case::folderUnusable);

    // A data folder whose place is taken by a file.
    AtomicFile::write(folder.path() / "file", std::vector<std::uint8_t> { 1 });
    try {
        const DataFolderLock lock(folder.path() / "file" / "vaults");
        ADD_FAILURE() << "locked";
    } catch (const VaultFileError& error) {
        EXPECT_EQ(error.errorCase(), VaultFileError::Case::folderUnusable);
        EXPECT_TRUE(std::string(error.what()).starts_with("Tallykeep couldn\u2019t open its data"));
    }
}

} // namespace
} // namespace tallykeep
