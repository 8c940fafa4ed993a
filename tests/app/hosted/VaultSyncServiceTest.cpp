// The real vault engine syncing through the real account and snapshot client with the test
// service: every fault the service injects ends in the error it names (shown as the sync error),
// keeps every code and stores nothing from a reply that arrives after the account changed, and
// the event loop goes on meanwhile.
#include <QTest>
#include <QTimer>

#include "HostedFixture.h"
#include "runtime/Clock.h"
#include "transport/TransportError.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

class VaultSyncServiceTest : public HostedFixture {
protected:
    void SetUp() override
    {
        account = launch();
        signIn(*account);
        LocalVault vault = VaultFixtures::vaultWithCodes(3);
        vault.storedDestination = VaultDestination::googleCloud;
        vault.recoverySeed = Bytes(32, 0x5a);
        store().save(vault);
        model = std::make_unique<AuthenticatorVault>(VaultSummary { id, "Test" }, store(),
            VaultRemotes { { VaultDestination::googleCloud, snapshotClient() } },
            CloudKitShareClients {}, *account, nullptr, Clock::system());
        model->cancelPendingSync();
    }

    LocalVaultStore store()
    {
        return LocalVaultStore(
            EncryptedVaultFile(keychain.keychain, folder.path(), "vault-" + id.text() + ".bin",
                "local-vaults-v3-" + id.text(), "io.example.tests/local-vault/v3/" + id.text()));
    }

    void sync() { ASSERT_FALSE(TaskRunner::finish(model->sync())); }

    // Adds a code; the test runs each sync itself, so the debounced one the edit asks for is
    // dropped.
    void add(const std::string& name)
    {
        model->add({ OTPAuthURI::parse(
            "otpauth://totp/Example:" + name + "?secret=JBSWY3DPEHPK3PXP&issuer=Example") });
        model->cancelPendingSync();
    }

    VaultFixtures::TemporaryFolder folder;
    Uuid id = Uuid::random();
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<AuthenticatorVault> model;
};

TEST_F(VaultSyncServiceTest, EveryFaultEndsInItsErrorAndLosesNothing)
{
    sync();
    ASSERT_FALSE(model->syncError());
    ASSERT_EQ(model->local().lastRevision, 1U);
    const auto lost = std::string(TransportError::message(TransportError::Kind::connectionLost));
    const struct {
        const char* method;
        const char* action;
        int status;
        int times;
        std::string message;
    } cases[] = {
        { "GET", "status", 500, 1, VaultError::message(Case::syncUnavailable) },
        { "GET", "status", 302, 1, VaultError::message(Case::syncUnavailable) },
        { "GET", "status", 401, 1, VaultError::message(Case::signInRequired) },
        { "GET", "status", 429, 1, VaultError::message(Case::syncUnavailable) },
        { "GET", "oversize", 200, 1, VaultError::message(Case::invalidVault) },
        { "GET", "truncate", 200, 1, lost },
        { "PUT", "status", 409, 4, VaultError::message(Case::syncConflict) },
        { "PUT", "status", 500, 1, VaultError::message(Case::syncUnavailable) },
        { "PUT", "apply-then-drop", 200, 1, lost },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + " " + testCase.action + " "
            + std::to_string(testCase.status));
        // A new code each time, so that every sync has something to save.
        const auto before = model->local();
        add(Uuid::random().text());
        service.fault(
            testCase.method, "/v1/vault", testCase.action, testCase.status, testCase.times);
        sync();
        ASSERT_TRUE(model->syncError());
        EXPECT_EQ(model->syncError()->toStdString(), testCase.message);
        EXPECT_EQ(model->local().lastRevision, before.lastRevision);
        EXPECT_EQ(model->local().document.codes().size(), before.document.codes().size() + 1);

        const int saves = service.count("PUT", "/v1/vault");
        sync();
        EXPECT_FALSE(model->syncError());
        EXPECT_EQ(model->local().document.codes().size(), before.document.codes().size() + 1);
        // A dropped save had reached the service: the sync after it finds its own document
        // there and saves nothing more.
        const bool applied = std::string(testCase.action) == "apply-then-drop";
        EXPECT_EQ(service.count("PUT", "/v1/vault"), applied ? saves : saves + 1);
        EXPECT_EQ(model->local().lastRevision, before.lastRevision + 1);
    }
    EXPECT_EQ(service.count("GET", "/redirect-target"), 0);
}

TEST_F(VaultSyncServiceTest, ASaveAnsweredAfterSignOutStoresNothingAndTheAppStaysResponsive)
{
    sync();
    add("late");
    service.fault("PUT", "/v1/vault", "apply-then-hold");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    QTimer::singleShot(0, [this] {
        EXPECT_TRUE(service.waitUntilHeld()) << "the request never reached the service";
        // The window keeps working while the save waits for its reply.
        add("meanwhile");
        account->signOut();
        service.release();
    });
    sync();
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(model->syncError());
    EXPECT_EQ(model->local().lastRevision, 1U);
    EXPECT_EQ(store().load().lastRevision, 1U);
    EXPECT_EQ(model->local().document.codes().size(), 5U);
}

} // namespace
} // namespace tallykeep
