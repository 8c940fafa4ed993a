// The real program on the real keyring and the session's X display: a first launch on a fresh
// data folder creates the catalog with the Personal vault, a second launch hands its link to the
// first and exits while the first opens the link's import sheet, and a launch that cannot reach
// the first but shares its data folder stops with the lock's error, which waits in a dialog. A link
// given on the command line never stays in the process list.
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
        // What the first instance says on stderr (a sanitizer's report) shows in the test's log.
        m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.terminate();
            m_first.waitForFinished(launchTimeout);
        }
    }

    // On the X display when there is one, so that the test can see the program's windows.
    void start(QProcess& process, const QString& runtime, const QStringList& arguments = {},
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
            environment.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb")
                                                            : QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(programPath(), arguments);
    }

    // Hands a link to the running first instance through a second launch, which exits 0 once
    // the first took it. Taking it needs the first's event loop: everything the first queued
    // at start, the library included, has run by then.
    void forward(const QString& link)
    {
        QProcess second;
        start(second, m_runtime.path(), link.isEmpty() ? QStringList() : QStringList { link });
        ASSERT_TRUE(second.waitForFinished(launchTimeout));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }

    // The titles of the windows on the X display. Read in UTF-8 whatever the caller's locale:
    // under the POSIX locale xwininfo prints a conversion failure for every title that holds a
    // character outside ASCII.
    static QString windowTitles()
    {
        QProcess listing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        listing.setProcessEnvironment(environment);
        listing.start(
            QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
        listing.waitForFinished(launchTimeout);
        return QString::fromUtf8(listing.readAllStandardOutput());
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(catalogFile); }, launchTimeout));

    SecretServiceKeychain secretService;
    EmptyKeychain legacy;
    LocalKeychain keychain(LocalKeychain::service(std::nullopt), secretService, legacy);
    const VaultCatalogStore store = VaultCatalogStore::standard(keychain, vaultFolder());
    const VaultCatalog catalog = store.read();
    ASSERT_EQ(catalog.vaults.size(), 1U);
    EXPECT_EQ(catalog.vaults.front().name, "Personal");
    EXPECT_TRUE(std::filesystem::exists(
        vaultFolder() / ("vault-" + catalog.vaults.front().id.text() + ".bin")));
    EXPECT_TRUE(store.vault(catalog.vaults.front().id).load().document.codes().empty());

    EXPECT_FALSE(windowTitles().contains(QStringLiteral("Import Codes")));
    forward(QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example"));
    EXPECT_EQ(m_first.state(), QProcess::Running);
    // The link reached the first instance's window: its import sheet is open.
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return windowTitles().contains(QStringLiteral("Import Codes")); }, launchTimeout));
    }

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
    const auto cmdlineText = [&cmdline] {
        QByteArray text;
        if (cmdline.open(QIODevice::ReadOnly)) {
            text = cmdline.readAll();
            cmdline.close();
        }
        return text;
    };
    // The start is reported while the kernel is still setting up the new program, when the
    // argument area reads as empty; only a non-empty one tells whether the link was taken out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray text = cmdlineText();
            return !text.isEmpty() && !text.contains(secret.toUtf8());
        },
        launchTimeout));
    QTest::qWait(500);
    const QByteArray shown = cmdlineText();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(secret.toUtf8()));
    EXPECT_FALSE(shown.contains("otpauth"));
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(vaultFolder()); }, launchTimeout));
    // Once the first instance answers a second launch, its library has tried the keyring.
    forward(QString());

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
