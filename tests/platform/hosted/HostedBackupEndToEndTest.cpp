// The hosted backup end to end: two instances of the real engine, each with its own data folder
// and its own items in the real keyring (gnome-keyring of scripts/test-session), the real account,
// snapshot client and HTTPS transport, and the test service. One signs in through the stand-in
// Google flow in a browser the test plays, backs a vault up and adds codes; the other restores the
// vault from its recovery key and sees them. A service killed in the middle of a save and started
// again loses nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <set>

#include "KeyringKeychain.h"
#include "TaskRunner.h"
#include "TestBrowser.h"
#include "TestComputer.h"
#include "TestService.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "transport/NetworkTransport.h"
#include "transport/TransportError.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

constexpr int syncTimeout = 15000;

// One computer: a TestComputer on items of its own in the session's keyring, with the real account
// and snapshot client at the test service, on the system clock.
class Instance {
public:
    Instance(TestService& service, const std::string& name)
        : m_service(service)
        , m_keyring("hosted-" + name)
        , m_computer(TestComputer::Setup()
                         .onKeychain(m_keyring.keychain())
                         .atService(service.address())
                         .withSnapshotClient()
                         .onSystemClock())
    {
        m_computer.library();
    }

    ~Instance()
    {
        m_computer.quit();
        if (account().hasSession()) {
            account().signOut();
        }
        m_keyring.keychain().remove(m_service.accountConfiguration().keychainAccount());
    }

    // The app started again: a new account restored from the keyring, a new library.
    void launch()
    {
        m_computer.relaunch();
        m_computer.library();
    }

    // Signs in through the browser as the Google subject.
    void signIn(const std::string& subject)
    {
        TestBrowser browser(m_service.caPath(), subject);
        GoogleLoopbackSignIn google({ m_service.origin() + "/o/oauth2/v2/auth",
                                        m_service.origin() + "/token", std::nullopt },
            m_service.transport(), [&browser](const QUrl& url) { return browser.open(url); });
        CloudSignIn signIn(account(), &google, nullptr);
        ASSERT_FALSE(TaskRunner::finish(signIn.signInWithGoogle()));
        library().accountDidSignIn();
    }

    CloudAccount& account() { return m_computer.cloudAccount(); }
    VaultLibrary& library() { return m_computer.library(); }
    AuthenticatorVault& vault() { return *library().selected(); }

    void add(const std::string& name)
    {
        vault().add({ OTPAuthURI::parse(
            "otpauth://totp/Example:" + name + "?secret=JBSWY3DPEHPK3PXP&issuer=Example") });
    }

    std::set<std::string> names()
    {
        std::set<std::string> found;
        for (const auto& code : vault().codes()) {
            found.insert(code.token.accountName);
        }
        return found;
    }

private:
    TestService& m_service;
    KeyringKeychain m_keyring;
    TestComputer m_computer;
};

class HostedBackupEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the keyring of scripts/test-session";
        }
    }

    // Signs first in, backs its vault up with one code and returns the recovery key.
    std::string backUp(Instance& first)
    {
        first.signIn("carol@example.org");
        first.add("first");
        EXPECT_FALSE(TaskRunner::finish(first.vault().enableBackup(VaultDestination::googleCloud)));
        EXPECT_EQ(first.vault().local().lastRevision, 1U);
        return first.vault().recoveryKey().value_or("");
    }

    TestService service;
};

TEST_F(HostedBackupEndToEndTest, ACodeAddedOnOneComputerReachesTheOtherRestoredFromTheKey)
{
    Instance first(service, "first");
    const std::string recoveryKey = backUp(first);
    ASSERT_FALSE(recoveryKey.empty());

    Instance second(service, "second");
    second.signIn("carol@example.org");
    EXPECT_EQ(second.account().session()->uid, first.account().session()->uid);
    ASSERT_FALSE(TaskRunner::finish(
        second.library().restore(recoveryKey, VaultDestination::googleCloud, &second.vault())));
    EXPECT_EQ(second.names(), (std::set<std::string> { "first" }));

    // A code added on the first computer syncs on its own and reaches the second at its next sync.
    first.add("added");
    QTRY_COMPARE_WITH_TIMEOUT(first.vault().local().lastRevision, 2U, syncTimeout);
    second.vault().scheduleSync();
    QTRY_COMPARE_WITH_TIMEOUT(
        second.names(), (std::set<std::string> { "first", "added" }), syncTimeout);

    // The first computer starts again: its session comes back from the keyring and syncs.
    first.launch();
    ASSERT_TRUE(first.account().hasSession());
    second.add("from the second");
    QTRY_COMPARE_WITH_TIMEOUT(second.vault().local().lastRevision, 3U, syncTimeout);
    first.vault().scheduleSync();
    QTRY_COMPARE_WITH_TIMEOUT(first.names().size(), 3U, syncTimeout);
    EXPECT_FALSE(first.vault().syncError());
}

TEST_F(HostedBackupEndToEndTest, AServiceKilledInTheMiddleOfASaveLosesNothing)
{
    Instance first(service, "first");
    const std::string recoveryKey = backUp(first);
    int code = 0;
    // Killed before the save was applied, and after it was applied but before the reply.
    for (const char* hold : { "hold", "apply-then-hold" }) {
        SCOPED_TRACE(hold);
        const std::uint64_t revision = first.vault().local().lastRevision;
        service.fault("PUT", "/v1/vault", hold);
        first.add("code " + std::to_string(++code));
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, syncTimeout);
        service.kill();
        QTRY_VERIFY_WITH_TIMEOUT(first.vault().syncError(), syncTimeout);
        // Qt sends a request again once when its connection closes before any reply, so the
        // failure is the lost connection or the refused new one.
        const std::string error = first.vault().syncError()->toStdString();
        EXPECT_TRUE(error == TransportError::message(TransportError::Kind::connectionLost)
            || error == TransportError::message(TransportError::Kind::cannotConnect))
            << error;
        EXPECT_EQ(first.vault().local().lastRevision, revision);
        EXPECT_EQ(first.names().size(), 1U + static_cast<std::size_t>(code));

        service.restart();
        first.vault().scheduleSync();
        QTRY_COMPARE_WITH_TIMEOUT(first.vault().local().lastRevision, revision + 1, syncTimeout);
        EXPECT_FALSE(first.vault().syncError());
    }

    Instance second(service, "second");
    second.signIn("carol@example.org");
    ASSERT_FALSE(TaskRunner::finish(
        second.library().restore(recoveryKey, VaultDestination::googleCloud, &second.vault())));
    EXPECT_EQ(second.names(), (std::set<std::string> { "first", "code 1", "code 2" }));
}

} // namespace
} // namespace tallykeep
