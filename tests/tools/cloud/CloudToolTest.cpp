// tallykeep-cloud run as a user runs it, on a data folder of two vaults whose keys are in the
// session's keyring: "status" lists every vault and "sync NAME" finds a vault that is not the
// selected one, though both select vaults (which replaces the catalog) while they walk it; a
// backup at the test service goes through one transport, as the app's requests do; a file of
// extra trust anchors that cannot be used is named at the start, and no command runs.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

#include <unistd.h>

#include "CatalogLayout.h"
#include "TaskRunner.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "info/InfoDictionary.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
#include "transport/NetworkTransport.h"
#include "vault/LocalVault.h"

namespace tallykeep {
namespace {

namespace fs = std::filesystem;

constexpr int runTimeout = 60000;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

LocalVault withCodes(std::size_t count)
{
    LocalVault vault;
    for (std::size_t number = 1; number <= count; ++number) {
        vault.document.entries.push_back(VaultFixtures::codeEntry(number));
    }
    vault.document = vault.document.validated();
    return vault;
}

class CloudToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the keyring of scripts/test-session";
        }
        // A copy of the tool beside an Info.json of its own: a bundle identifier, and so keyring
        // items, that no other test shares.
        const fs::path tool = m_program.path() / "tallykeep-cloud";
        std::error_code linked;
        fs::create_hard_link(TK_CLOUD_TOOL_PROGRAM, tool, linked);
        if (linked) {
            fs::copy_file(TK_CLOUD_TOOL_PROGRAM, tool);
        }
        writeInfo({ { "CFBundleIdentifier", m_bundleIdentifier } });

        const fs::path folder
            = m_data.path() / m_bundleIdentifier / LocalKeychain::service(m_bundleIdentifier);
        const VaultCatalogStore store = VaultCatalogStore::standard(m_keychain, folder);
        CatalogLayout layout(store);
        layout.add("Personal", withCodes(2));
        // The last vault is selected, so that reaching the first one selects another.
        layout.select(layout.add("Work", withCodes(1)));
    }

    void writeInfo(const nlohmann::json& info)
    {
        std::ofstream(m_program.path() / "Info.json") << info.dump();
    }

    Outcome run(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(m_data.path().string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(
            QString::fromStdString((m_program.path() / "tallykeep-cloud").string()), arguments);
        Outcome outcome;
        if (!tool.waitForFinished(runTimeout)) {
            tool.kill();
            tool.waitForFinished();
            ADD_FAILURE() << "the tool did not finish";
            return outcome;
        }
        outcome.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        outcome.out = tool.readAllStandardOutput().toStdString();
        outcome.err = tool.readAllStandardError().toStdString();
        return outcome;
    }

    std::string m_bundleIdentifier = "io.example.tests.cloud-tool-" + std::to_string(::getpid());
    VaultFixtures::TemporaryFolder m_program;
    VaultFixtures::TemporaryFolder m_data;
    SecretServiceKeychain m_secretService;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain { LocalKeychain::service(m_bundleIdentifier), m_secretService,
        m_legacy };
};

TEST_F(CloudToolTest, CommandsThatSelectVaultsWhileWalkingTheCatalogSeeEveryVault)
{
    const struct {
        QStringList arguments;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        // Each of the first two selects a vault that is not the selected one mid-walk.
        { { "sync", "Personal" }, 0, "synced Personal at revision 0\n", "" },
        { { "status" }, 0,
            "account: cloud sign-in is not configured in this build\n"
            "hosted backup: not configured\n"
            "Personal: 2 codes, onDevice, revision 0\n"
            "Work: 1 codes, onDevice, revision 0\n",
            "" },
        { { "sync", "Work" }, 0, "synced Work at revision 0\n", "" },
        { { "sync", "Nobody" }, 1, "", "tallykeep-cloud: no vault is named Nobody\n" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = run(row.arguments);
        EXPECT_EQ(outcome.exitCode, row.exitCode);
        EXPECT_EQ(outcome.out, row.out);
        EXPECT_EQ(outcome.err, row.err);
    }
}

TEST_F(CloudToolTest, ABackupSendsEveryRequestThroughOneTransport)
{
    TestService service;
    const std::string& origin = service.origin();
    const nlohmann::json info = { { "CFBundleIdentifier", m_bundleIdentifier },
        { "VaultSyncEndpoint", origin }, { "IdentityPlatformAPIKey", TestService::apiKey },
        { "IdentityPlatformAuthOrigin", "https://tallykeep.test.example" },
        { "IdentityPlatformSignInEndpoint", origin }, { "IdentityPlatformTokenEndpoint", origin },
        { "ExtraTrustAnchorsFile", service.caPath() } };
    writeInfo(info);
    // Signed in earlier: the tool finds the session in the keyring and refreshes it first.
    CloudAccount account(
        CloudAccountConfiguration::fromInfo(InfoDictionary(info)), m_keychain, service.transport());
    ASSERT_FALSE(TaskRunner::finish(account.signIn(
        CloudAccount::Provider::google, service.identityToken("google", "dave@example.org"))));

    const auto tls = [&service] { return service.control("status")["tls"]; };
    const nlohmann::json before = tls();
    const Outcome outcome = run({ "back-up", "Personal" });
    const nlohmann::json after = tls();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("backed up Personal; its recovery key:")) << outcome.out;
    // Every connection after the tool's first resumes that first one's TLS session. (The second
    // reading of the counts is one full handshake of its own.)
    const auto fullHandshakes = [](const nlohmann::json& counts) {
        return counts["handshakes"].get<long>() - counts["resumed"].get<long>();
    };
    EXPECT_GT(after["resumed"].get<long>() - before["resumed"].get<long>(), 1);
    EXPECT_EQ(fullHandshakes(after) - fullHandshakes(before), 1 + 1);
}

TEST_F(CloudToolTest, AnUnusableAnchorsFileIsNamedAtTheStartAndNoCommandRuns)
{
    const fs::path anchors = m_program.path() / "missing.pem";
    writeInfo({ { "CFBundleIdentifier", m_bundleIdentifier },
        { "ExtraTrustAnchorsFile", anchors.string() } });
    const std::string named = "tallykeep-cloud: The extra trust anchors file \u201C"
        + anchors.string() + "\u201D can\u2019t be read: it doesn\u2019t exist.\n";
    for (const QStringList& arguments :
        { QStringList { "sign-in" }, QStringList { "status" }, QStringList { "sync", "Work" } }) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, named);
    }
}

} // namespace
} // namespace tallykeep
