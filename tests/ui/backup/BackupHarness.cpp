// BackupHarness: the application's wiring with test doubles only where a user never meets them
// (the keychain, the clipboard, the clock).
#include "BackupHarness.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "FakeManagedVaultRemote.h"
#include "TaskRunner.h"
#include "cloudkit/CloudKitClients.h"
#include "kit/NavigationStack.h"
#include "remote/VaultAPI.h"
#include "signin/GoogleLoopbackSignIn.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/NetworkTransport.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

// Builds the screen's collaborators, hands them to a view and lets a test read and press what that
// view shows. The constructor makes the account, then the sign-in chain, then the bundle of
// references the screens get, so each object exists before one that refers to it. The library
// comes later, on first use, because vaults have to be laid out before it. Either way of opening
// leaves m_view pointing at the view, and the lookups search only within it. The destructor takes
// the views down before the library they refer to.
BackupHarness::BackupHarness(TestService& testService, BackupSetup chosen)
    : service(testService)
    , setup(chosen)
    , store(VaultCatalogStore::standard(keychain.keychain, folder.path()))
{
    std::optional<CloudAccountConfiguration> configuration;
    if (setup.accountConfigured) {
        configuration = service.accountConfiguration();
        if (!setup.googleClient) {
            configuration->googleClientID.reset();
        }
    }
    account = std::make_unique<CloudAccount>(
        configuration, keychain.keychain, service.transport(&clock), &clock);
    // m_browser is looked up when a page opens, not now, so expectBrowser() can install or replace
    // it later; with none, opening reports false.
    desktop = std::make_unique<DesktopLinks>(
        [this](const QUrl& url) { return m_browser && m_browser->open(url); });
    loopback = std::make_unique<GoogleLoopbackSignIn>(
        GoogleOAuthEndpoints {
            service.origin() + "/o/oauth2/v2/auth", service.origin() + "/token", std::nullopt },
        service.transport(&clock), [this](const QUrl& url) { return desktop->openSignInPage(url); },
        &clock);
    google = std::make_unique<CountingGoogle>(*loopback);
    signInFlow = std::make_unique<CloudSignIn>(*account, google.get(), nullptr);
    services = std::make_unique<ScreenServices>(
        ScreenServices { *account, *signInFlow, pasteboard, clock, desktop.get() });
    if (setup.cloudKitClient) {
        world = std::make_unique<clouddbtest::CloudDatabaseWorld>(clouddbtest::Driver::sqlite);
    }
    window.resize(540, 620);
    window.show();
}

BackupHarness::~BackupHarness()
{
    // The window is a member that dies after m_library, so a sheet left to it would outlive the
    // library it was given.
    if (m_sheet) {
        delete m_sheet.data();
    }
    delete m_linkedStack.data();
    // Does nothing when the sheet or the stack has already deleted the view, because the QPointer
    // then reads null.
    delete m_view.data();
    m_library.reset();
}

LocalVault BackupHarness::managedOwner()
{
    LocalVault owner = VaultFixtures::validVault("managedOwnerNew");
    owner.lastRevision = 2;
    return owner;
}

Uuid BackupHarness::addVault(const std::string& name, const LocalVault& contents)
{
    return m_layout.add(name, contents);
}

VaultLibrary& BackupHarness::library()
{
    if (!m_library) {
        const auto transport = service.transport(&clock);
        // A client the setup leaves out stays null, or empty for CloudKit, and is passed to the
        // library that way.
        std::shared_ptr<VaultRemote> snapshot;
        if (setup.snapshotClient) {
            snapshot
                = std::make_shared<VaultAPI>(*HTTPSEndpoint::parse(service.origin()), transport);
        }
        CloudKitClients cloudKit;
        if (world) {
            cloudKit = CloudKitClients::of(clouddbtest::containerIdentifier,
                std::shared_ptr<CloudKitService>(world->open("alice")));
        }
        std::shared_ptr<ManagedVaultRemote> managed;
        if (setup.managedClient) {
            managed = std::make_shared<FakeManagedVaultAccessRemote>();
        }
        m_library = std::make_unique<VaultLibrary>(
            store, snapshot, cloudKit, managed, *account, nullptr, clock);
    }
    return *m_library;
}

// Prefers a model the library already holds; otherwise selects the listed vault and returns the
// selection, so a first call can change which vault is selected. The id must be one that
// addVault() returned.
AuthenticatorVault& BackupHarness::vault(const Uuid& id)
{
    for (AuthenticatorVault* model : library().findChildren<AuthenticatorVault*>()) {
        if (model->summary().id == id) {
            return *model;
        }
    }
    for (const VaultSummary& summary : m_layout.listed()) {
        if (summary.id == id) {
            library().select(summary);
        }
    }
    return *library().selected();
}

BackupView& BackupHarness::open(const Uuid& id)
{
    m_sheet = BackupSheet::present(vault(id), library(), *services, &window);
    m_view = m_sheet->backupView();
    // EXPECT, since ASSERT's bare return does not compile in a function that returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sheet));
    return *m_view;
}

BackupView& BackupHarness::openLinked(const Uuid& id, const ManagedInvitation& invitation)
{
    m_view = new BackupView(vault(id), library(), *services, invitation, [this] {
        // The closure reads m_view when it runs, by which time the view may be gone.
        if (m_view) {
            m_view->window()->close();
        }
    });
    // A second call would otherwise leave the earlier stack open with nothing pointing to it.
    delete m_linkedStack.data();
    m_linkedStack = new NavigationStack(m_view);
    m_linkedStack->resize(500, 600);
    m_linkedStack->show();
    return *m_view;
}

// Makes the library if there is none yet, so vaults must be added before signing in. A failed
// sign-in returns before the library is told.
void BackupHarness::signIn(const std::string& subject)
{
    const std::string token = service.identityToken("google", subject);
    ASSERT_FALSE(TaskRunner::finish(account->signIn(CloudAccount::Provider::google, token)));
    library().accountDidSignIn();
}

TestBrowser& BackupHarness::expectBrowser(const std::string& subject, bool deny)
{
    m_browser = std::make_unique<TestBrowser>(service.caPath(), subject, deny);
    return *m_browser;
}

// Needs a signed-in account, whose session supplies the uid and ID token. It saves through a
// client of its own, so the library hears nothing of the new backup.
void BackupHarness::putBackup(const Bytes& seed, const VaultDocument& document)
{
    const VaultCrypto crypto(seed, VaultDestination::googleCloud);
    VaultAPI api(*HTTPSEndpoint::parse(service.origin()), service.transport(&clock));
    const CloudAccountSession session = TaskRunner::valueOf(account->authorizedSession());
    VaultRemoteAccess access { session.uid, session.idToken, std::nullopt };
    ASSERT_EQ(
        TaskRunner::valueOf(api.save(crypto.seal(document, 1), 0, crypto.token(), access)), 1U);
}

bool BackupHarness::shown(const char* name) const
{
    const QWidget* widget = find(name);
    // Visibility is judged relative to the view, so a hidden window above it does not matter.
    return widget != nullptr && widget->isVisibleTo(m_view);
}

QString BackupHarness::text(const char* name) const
{
    if (auto* label = find<QLabel>(name)) {
        return label->text();
    }
    if (auto* button = find<QAbstractButton>(name)) {
        return button->text();
    }
    ADD_FAILURE() << "no " << name;
    return {};
}

// A failed ASSERT leaves only this method and the calling test runs on. The checks matter because
// QAbstractButton::click() silently does nothing on a disabled button.
void BackupHarness::click(const char* name) const
{
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisibleTo(m_view)) << name << " is hidden";
    ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
    button->click();
}

} // namespace tallykeep
