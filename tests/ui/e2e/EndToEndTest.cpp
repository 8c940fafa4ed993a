// The real program on the real keyring: a first launch on a fresh data folder creates the
// catalog with the Personal vault, a second launch hands its link to the first and exits, and a
// launch that cannot reach the first but shares its data folder stops with the lock's error,
// which waits in a dialog. A link given on the command line never stays in the process list.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/DataFolderLock.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultCatalogStore.h"

namespace tallykeep {
namespace {

constexpr int launchTimeout = 15000;

QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("../bin/tallykeep"));
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the keyring of scripts/test-session";
        }
        ASSERT_TRUE(QFile::exists(programPath()));
        ASSERT_TRUE(m_data.isValid() && m_runtime.isValid() && m_otherRuntime.isValid());
        QFile::setPermissions(
            m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(
            m_otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.terminate();
            m_first.waitForFinished(launchTimeout);
        }
    }

    void start(QProcess& process, const QString& runtime, const QStringList& arguments = {},
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(programPath(), arguments);
    }

    std::filesystem::path vaultFolder() const
    {
        const std::string identifier(LocalKeychain::defaultBundleIdentifier);
        return std::filesystem::path(m_data.path().toStdString()) / identifier
            / LocalKeychain::service(identifier);
    }

    QTemporaryDir m_data;
    QTemporaryDir m_runtime;
    QTemporaryDir m_otherRuntime;
    QProcess m_first;
};

TEST_F(EndToEndTest, FirstLaunchCreatesPersonalAndLaterLaunchesForwardOrStop)
{
    start(m_first, m_runtime.path());
    const auto catalogFile = vaultFolder() / VaultCatalogStore::catalogFileName;
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(catalogFile), launchTimeout);

    SecretServiceKeychain secretService;
    EmptyKeychain legacy;
    LocalKeychain keychain(LocalKeychain::service(std::nullopt), secretService, legacy);
    const VaultCatalogStore store(keychain, vaultFolder(), "local-vaults-v3",
        LocalVaultStore(EncryptedVaultFile(keychain, vaultFolder(), "vault-v2.bin",
            "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2")));
    const VaultCatalog catalog = store.read();
    ASSERT_EQ(catalog.vaults.size(), 1U);
    EXPECT_EQ(catalog.vaults.front().name, "Personal");
    EXPECT_TRUE(std::filesystem::exists(
        vaultFolder() / ("vault-" + catalog.vaults.front().id.text() + ".bin")));
    EXPECT_TRUE(store.vault(catalog.vaults.front().id).load().document.codes().empty());

    QProcess second;
    start(second, m_runtime.path(),
        { QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example") });
    ASSERT_TRUE(second.waitForFinished(launchTimeout));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(m_first.state(), QProcess::Running);

    // Another runtime folder hides the first instance, but not its data folder. Started from
    // the desktop, the launch has only its dialog to say so: it waits there for the user.
    QProcess stranger;
    start(stranger, m_otherRuntime.path());
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += stranger.readAllStandardError();
            return said.contains("already running");
        },
        launchTimeout));
    QTest::qWait(200);
    EXPECT_EQ(stranger.state(), QProcess::Running) << "no dialog waited for the user";
    stranger.kill();
    stranger.waitForFinished(launchTimeout);
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(EndToEndTest, LinksLeaveTheProcessListAndALinkTooLongToHandOnIsToldInADialog)
{
    const QString secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    start(m_first, m_runtime.path(),
        { QStringLiteral("otpauth://totp/Example:alice?secret=") + secret });
    ASSERT_TRUE(m_first.waitForStarted(launchTimeout));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m_first.processId()));
    const auto cmdlineHolds = [&cmdline](const QString& text) {
        if (!cmdline.open(QIODevice::ReadOnly)) {
            return false;
        }
        const bool holds = cmdline.readAll().contains(text.toUtf8());
        cmdline.close();
        return holds;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cmdlineHolds(secret); }, launchTimeout));
    QTest::qWait(500);
    EXPECT_FALSE(cmdlineHolds(secret));
    EXPECT_FALSE(cmdlineHolds(QStringLiteral("otpauth")));
    QFile limits(QStringLiteral("/proc/%1/limits").arg(m_first.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    EXPECT_TRUE(limits.readAll().contains("Max core file size        0"));

    QProcess second;
    start(second, m_runtime.path(),
        { QStringLiteral("otpauth://totp/Long:bob?issuer=") + QString(70 * 1024, QLatin1Char('a'))
            + QStringLiteral("&secret=") + secret });
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += second.readAllStandardError();
            return said.contains("too long");
        },
        launchTimeout))
        << said.toStdString();
    EXPECT_FALSE(said.contains("already running"));
    QTest::qWait(200);
    EXPECT_EQ(second.state(), QProcess::Running) << "no dialog waited for the user";
    second.kill();
    second.waitForFinished(launchTimeout);
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(EndToEndTest, WithoutASecretServiceNothingIsWrittenInTheClear)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    start(m_first, m_runtime.path(), {}, environment);
    ASSERT_TRUE(m_first.waitForStarted(launchTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(vaultFolder()), launchTimeout);
    // Long enough for the library to have given up on the keyring.
    QTest::qWait(1500);

    // The window stays open on its error; the folder holds the lock and no vault or key.
    EXPECT_EQ(m_first.state(), QProcess::Running);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(vaultFolder())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> { DataFolderLock::lockFileName });
}

} // namespace
} // namespace tallykeep
