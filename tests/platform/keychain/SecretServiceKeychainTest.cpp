// The keychain items in a real Secret Service: gnome-keyring in the private session that the test
// runner starts, shared by processes racing to insert or to create a device key pair. Sessions
// of their own are started for the locked and the missing keyring.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "KeychainChild.h"
#include "errors/VaultError.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "managed/ManagedDevice.h"
#include "storage/LocalKeychain.h"

namespace tallykeep {
namespace {

using keychaintest::ChildProcess;
using keychaintest::childServiceVariable;
using keychaintest::childVariable;
using keychaintest::selfPath;
using keychaintest::testService;

// Zero bytes, high bytes and no trailing newline: nothing that a text path would keep intact.
Bytes binaryKey(std::uint8_t seed)
{
    Bytes key(32);
    for (std::size_t index = 0; index < key.size(); ++index) {
        key[index] = static_cast<std::uint8_t>(index % 3 == 0 ? 0 : 0x80 + seed + index * 3);
    }
    return key;
}

// Each test has its own account, as the suite shares one keyring with every other test.
std::string uniqueAccount()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->name()) + "-" + std::to_string(::getpid());
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string run(const std::vector<std::string>& argv,
    const std::vector<ChildProcess::EnvironmentChange>& environment = {})
{
    ChildProcess process(argv, environment);
    auto output = process.finish();
    EXPECT_EQ(process.exitCode(), 0) << argv[0] << " printed: " << output;
    return output;
}

// secret-tool prints the attributes on standard error and the rest on standard output.
std::string secretToolSearch(const std::string& account)
{
    return run({ "sh", "-c", "secret-tool search --all service \"$1\" account \"$2\" 2>&1", "sh",
        testService, account });
}

// The test binary as a second process doing one operation.
ChildProcess::EnvironmentChange childRequest(const std::string& request)
{
    return { childVariable, request };
}

// The same, as a command of a shell script that gets the test binary as $1.
std::string childLine(const std::string& request)
{
    return std::string(childVariable) + "='" + request + "' \"$1\"";
}

// A folder removed with the test, for sessions that need homes of their own.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tk-keyring-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    SecretServiceKeychain m_secretService;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain { testService, m_secretService, m_legacy };
    std::string m_account = uniqueAccount();
};

TEST_F(SecretServiceKeychainTest, BinaryKeyRoundTripsAndInsertNeverOverwrites)
{
    const auto key = binaryKey(1);
    const auto other = binaryKey(2);
    EXPECT_EQ(m_keychain.read(m_account), std::nullopt);

    EXPECT_TRUE(m_keychain.insert(key, m_account));
    EXPECT_EQ(m_keychain.read(m_account), key);

    EXPECT_FALSE(m_keychain.insert(other, m_account));
    EXPECT_EQ(m_keychain.read(m_account), key);

    m_keychain.save(other, m_account);
    EXPECT_EQ(m_keychain.read(m_account), other);

    m_keychain.remove(m_account);
    EXPECT_EQ(m_keychain.read(m_account), std::nullopt);
    m_keychain.remove(m_account);

    m_keychain.save(key, m_account);
    EXPECT_EQ(m_keychain.read(m_account), key);
    m_keychain.remove(m_account);
}

// Other Secret Service tools find the item by the two names, and see nothing else in its
// attributes.
TEST_F(SecretServiceKeychainTest, SecretToolFindsTheItemByServiceAndAccount)
{
    const auto key = binaryKey(3);
    ASSERT_TRUE(m_keychain.insert(key, m_account));

    const auto secret
        = run({ "secret-tool", "lookup", "service", testService, "account", m_account });
    EXPECT_EQ(HexBytes::toHex(viewOf(secret)), HexBytes::toHex(key));

    const auto listing = secretToolSearch(m_account);
    std::vector<std::string> attributes;
    for (const auto& line : linesOf(listing)) {
        if (line.rfind("attribute.", 0) == 0) {
            attributes.push_back(line);
        }
    }
    EXPECT_EQ(attributes,
        (std::vector<std::string> { "attribute.account = " + m_account,
            "attribute.service = " + std::string(testService) }))
        << listing;
    m_keychain.remove(m_account);
}

TEST_F(SecretServiceKeychainTest, ConcurrentInsertsFromSeveralProcessesLeaveOneItem)
{
    constexpr int processCount = 6;
    std::vector<std::unique_ptr<ChildProcess>> processes;
    std::vector<std::string> keys;
    for (int index = 0; index < processCount; ++index) {
        keys.push_back(HexBytes::toHex(binaryKey(static_cast<std::uint8_t>(10 + index))));
        processes.push_back(std::make_unique<ChildProcess>(std::vector { selfPath() },
            std::vector { childRequest("race " + m_account + " " + keys.back()) }));
    }
    // Every child has connected before any of them inserts.
    for (auto& process : processes) {
        ASSERT_EQ(process->readLine(), "ready");
    }
    for (auto& process : processes) {
        process->closeInput();
    }
    std::vector<std::string> outcomes;
    for (auto& process : processes) {
        outcomes.push_back(process->finish());
        EXPECT_EQ(process->exitCode(), 0);
    }

    int inserted = 0;
    std::string winner;
    for (int index = 0; index < processCount; ++index) {
        if (outcomes[index].rfind("inserted ", 0) == 0) {
            ++inserted;
            winner = keys[index];
        }
    }
    ASSERT_EQ(inserted, 1) << ::testing::PrintToString(outcomes);
    for (const auto& outcome : outcomes) {
        EXPECT_NE(outcome.find(" data " + winner), std::string::npos) << outcome;
    }
    const auto listing = secretToolSearch(m_account);
    int items = 0;
    for (const auto& line : linesOf(listing)) {
        items += line.rfind("[/", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(items, 1) << listing;
    m_keychain.remove(m_account);
}

// Two app processes starting together for one account: one stores its device key pair, the other
// adopts it, so both go on as the same device.
TEST_F(SecretServiceKeychainTest, ProcessesCreatingOneAccountsDeviceKeyEndAsOneDevice)
{
    for (int round = 0; round < 3; ++round) {
        const std::string accountID = m_account + "-" + std::to_string(round);
        std::vector<std::unique_ptr<ChildProcess>> processes;
        for (int index = 0; index < 2; ++index) {
            processes.push_back(std::make_unique<ChildProcess>(
                std::vector { selfPath() }, std::vector { childRequest("device " + accountID) }));
        }
        ::usleep(300 * 1000);
        for (auto& process : processes) {
            process->closeInput();
        }
        std::vector<std::string> outcomes;
        for (auto& process : processes) {
            outcomes.push_back(process->finish());
            EXPECT_EQ(process->exitCode(), 0);
        }

        const ManagedDevice stored = ManagedDevice::loadOrCreate(m_keychain, accountID);
        for (const auto& outcome : outcomes) {
            EXPECT_EQ(outcome, "device " + stored.deviceID() + "\n");
        }
        const std::string item = ManagedDevice::keychainAccount(accountID);
        int items = 0;
        for (const auto& line : linesOf(secretToolSearch(item))) {
            items += line.rfind("[/", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(items, 1);
        m_keychain.remove(item);
    }
}

// The bulk read sees every item of a service, and the suite's other tests add and remove theirs
// under testService meanwhile, so these tests keep to a service of their own.
class SecretServiceBulkReadTest : public ::testing::Test {
protected:
    ~SecretServiceBulkReadTest() override
    {
        ChildProcess({ "secret-tool", "clear", "service", m_service }).finish();
    }

    // The test binary as another process of the same service, doing one operation.
    std::string anotherProcess(const std::string& request)
    {
        return run({ selfPath() }, { childRequest(request), { childServiceVariable, m_service } });
    }

    std::string m_service = "io.example.tests.bulk-" + uniqueAccount() + ".vault";
    SecretServiceKeychain m_secretService;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain { m_service, m_secretService, m_legacy };
};

TEST_F(SecretServiceBulkReadTest, HoldsEveryItemsBinaryDataAndChoosesAmongDuplicatesAsALookupDoes)
{
    ASSERT_TRUE(m_keychain.insert(binaryKey(1), "first"));
    ASSERT_TRUE(m_keychain.insert(binaryKey(2), "second"));
    ASSERT_TRUE(m_keychain.insert(Bytes {}, "empty"));
    // Another tool's items: a second one of "second", and one without an account, which no
    // lookup by account finds.
    const auto store = [&](const std::string& attributes) {
        run({ "sh", "-c",
            "printf other | secret-tool store --label=other service \"$1\" " + attributes, "sh",
            m_service });
    };
    store("account second note duplicate");
    store("note no-account");

    const auto items = m_secretService.copyAll(m_service);
    ASSERT_TRUE(items.has_value());
    std::set<std::string> accounts;
    for (const auto& [account, data] : *items) {
        accounts.insert(account);
    }
    EXPECT_EQ(accounts, (std::set<std::string> { "empty", "first", "second" }));
    EXPECT_EQ(items->at("first"), binaryKey(1));
    EXPECT_EQ(items->at("empty"), Bytes {});
    const auto lookup = m_secretService.copyData(m_service, "second");
    ASSERT_EQ(lookup.status, KeychainStatus::success);
    EXPECT_EQ(items->at("second"), lookup.data);
}

// Each read takes its key from the bulk read once; what it did not hold, a second read of the
// same account, and every read of the next batch ask the keyring again.
TEST_F(SecretServiceBulkReadTest, BatchesSeeWhatAnotherProcessAddsChangesAndDeletes)
{
    ASSERT_TRUE(m_keychain.insert(binaryKey(1), "kept"));
    ASSERT_TRUE(m_keychain.insert(binaryKey(2), "changed"));
    ASSERT_TRUE(m_keychain.insert(binaryKey(3), "deleted"));
    {
        const LocalKeychain::ReadBatch batch(m_keychain);
        EXPECT_EQ(m_keychain.read("kept"), binaryKey(1));
        EXPECT_EQ(m_keychain.read("missing"), std::nullopt);
        EXPECT_EQ(anotherProcess("insert added " + HexBytes::toHex(binaryKey(4))), "inserted\n");
        EXPECT_EQ(m_keychain.read("added"), binaryKey(4));
        EXPECT_EQ(anotherProcess("save kept " + HexBytes::toHex(binaryKey(5))), "saved\n");
        EXPECT_EQ(m_keychain.read("kept"), binaryKey(5));
    }
    EXPECT_EQ(anotherProcess("save changed " + HexBytes::toHex(binaryKey(6))), "saved\n");
    EXPECT_EQ(anotherProcess("remove deleted"), "removed\n");
    {
        const LocalKeychain::ReadBatch batch(m_keychain);
        EXPECT_EQ(m_keychain.read("changed"), binaryKey(6));
        EXPECT_EQ(m_keychain.read("deleted"), std::nullopt);
        EXPECT_EQ(m_keychain.read("added"), binaryKey(4));
    }
    EXPECT_EQ(anotherProcess("batch-read kept"), "data " + HexBytes::toHex(binaryKey(5)) + "\n");
}

TEST_F(SecretServiceBulkReadTest, WritesThroughTheKeychainDuringABatchAreRead)
{
    ASSERT_TRUE(m_keychain.insert(binaryKey(1), "opened"));
    ASSERT_TRUE(m_keychain.insert(binaryKey(2), "saved"));
    ASSERT_TRUE(m_keychain.insert(binaryKey(3), "removed"));
    const LocalKeychain::ReadBatch batch(m_keychain);
    EXPECT_EQ(m_keychain.read("opened"), binaryKey(1));
    m_keychain.save(binaryKey(4), "saved");
    m_keychain.remove("removed");
    EXPECT_FALSE(m_keychain.insert(binaryKey(5), "saved"));
    EXPECT_EQ(m_keychain.read("saved"), binaryKey(4));
    EXPECT_EQ(m_keychain.read("removed"), std::nullopt);
}

TEST(SecretServiceLockFileTest, AddsAreRefusedWhenSomethingElseStandsInTheLockFilesPlace)
{
    const TemporaryFolder folder;
    const auto fifo = folder.path() / "keychain.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SecretServiceKeychain secretService(fifo);
    EmptyKeychain legacy;
    LocalKeychain keychain(testService, secretService, legacy);
    const auto account = uniqueAccount();

    EXPECT_THROW(keychain.insert(binaryKey(3), account), VaultError);
    EXPECT_EQ(keychain.read(account), std::nullopt);
}

TEST(SecretServiceUnavailableTest, KeyringOnAnUnreachableBusIsAnErrorNeverNotFound)
{
    const TemporaryFolder folder;
    const ChildProcess::EnvironmentChange noBus
        = { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string() };
    EXPECT_EQ(run({ selfPath() }, { noBus, childRequest("read unreachable") }), "error -25291\n");
    EXPECT_EQ(
        run({ selfPath() }, { noBus, childRequest("batch-read unreachable") }), "error -25291\n");
    EXPECT_EQ(
        run({ selfPath() }, { noBus, childRequest("insert unreachable 00ff") }), "error -25291\n");
}

// The service starts on demand but has no keyring: it answers lookups with "not found" and no
// error, which must not be taken for an absent item.
TEST(SecretServiceUnavailableTest, ServiceWithoutDefaultCollectionIsAnErrorNeverNotFound)
{
    const TemporaryFolder folder;
    std::vector<ChildProcess::EnvironmentChange> environment;
    for (const char* name :
        { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const auto path = folder.path() / name;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        environment.emplace_back(name, path.string());
    }
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const auto script = childLine("read missing") + " && " + childLine("batch-read missing")
        + " && " + childLine("insert missing 00ff");
    const auto output
        = run({ "dbus-run-session", "--", "sh", "-c", script, "sh", selfPath() }, environment);
    EXPECT_EQ(output, "error -25291\nerror -25291\nerror -25291\n");
}

// gnome-keyring cannot be unlocked again without a prompt, so the locked keyring lives in a test
// session of its own.
TEST(SecretServiceLockedTest, LockedKeyringIsAnErrorNeverNotFound)
{
    const auto testSession = std::filesystem::path(TK_TEST_DATA_DIR).parent_path().parent_path()
        / "scripts" / "test-session";
    const auto script = childLine("insert locked 00ff")
        + " && dbus-send --session --print-reply --dest=org.freedesktop.secrets"
          " /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock"
          " array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null && "
        + childLine("read locked") + " && " + childLine("batch-read locked") + " && "
        + childLine("insert locked 00ff") + " && " + childLine("remove locked");
    const auto output = run({ "bash", testSession.string(), "sh", "-c", script, "sh", selfPath() },
        { { "TK_IN_TEST_SESSION", std::nullopt } });
    EXPECT_EQ(output, "inserted\nerror -25308\nerror -25308\nerror -25308\nerror -25308\n");
}

} // namespace
} // namespace tallykeep
