// tallykeep-cloud run as a user runs it, on a data folder of two vaults whose keys are in the
// session's keyring: "status" lists every vault and "sync NAME" finds a vault that is not the
// selected one, though both select vaults (which replaces the catalog) while they walk it.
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
#include "VaultFixtures.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/VaultCatalogStore.h"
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
        std::ofstream(m_program.path() / "Info.json")
            << R"({"CFBundleIdentifier": ")" << m_bundleIdentifier << R"("})";

        SecretServiceKeychain secretService;
        EmptyKeychain legacy;
        LocalKeychain keychain(LocalKeychain::service(m_bundleIdentifier), secretService, legacy);
        const fs::path folder
            = m_data.path() / m_bundleIdentifier / LocalKeychain::service(m_bundleIdentifier);
        const VaultCatalogStore store = VaultCatalogStore::standard(keychain, folder);
        CatalogLayout layout(store);
        layout.add("Personal", withCodes(2));
        // The last vault is selected, so that reaching the first one selects another.
        layout.select(layout.add("Work", withCodes(1)));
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

} // namespace
} // namespace tallykeep
