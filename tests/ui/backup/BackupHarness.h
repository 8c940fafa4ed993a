// BackupHarness: the backup screen over the real engine: a real library on a vault folder with an
// in-memory keychain, the real cloud account, the hosted snapshot client and Google sign-in in
// the browser against the test service (whose browser the test plays), the iCloud client over a
// throw-away cloud database on SQLite, a clock the test moves and an in-memory clipboard. A test
// lays out its vaults, then opens the sheet as the codes window does, or the screen as the
// invitation sheet has it, with a linked invitation.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "CatalogLayout.h"
#include "CloudDatabaseWorld.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "TestBrowser.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "account/GoogleSignInClient.h"
#include "backup/BackupSheet.h"
#include "backup/BackupView.h"
#include "kit/DesktopLinks.h"
#include "kit/ScreenServices.h"
#include "managed/ManagedInvitation.h"
#include "pasteboard/SecretPasteboard.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

class NavigationStack;

class GoogleLoopbackSignIn;

// What the build the harness plays offers.
struct BackupSetup {
    // "googleCloud" through the test service's snapshot interface.
    bool snapshotClient = true;
    // "cloudKit" through the cloud database.
    bool cloudKitClient = false;
    // A managed-vault client that offers invitations (every call of it fails).
    bool managedClient = false;
    // Without it the account has no configuration and can never sign in.
    bool accountConfigured = true;
    // Without it the configuration has no Google client.
    bool googleClient = true;
};

// The Google client of the app, counting the times it is signed out.
class CountingGoogle : public GoogleSignInClient {
public:
    explicit CountingGoogle(GoogleSignInClient& inner)
        : m_inner(inner)
    {
    }
    QCoro::Task<Token> idToken(std::string clientID, std::optional<std::string> serverClientID,
        CancellationToken cancellation) override
    {
        return m_inner.idToken(
            std::move(clientID), std::move(serverClientID), std::move(cancellation));
    }
    void signOut() override { ++signOuts; }

    int signOuts = 0;

private:
    GoogleSignInClient& m_inner;
};

class BackupHarness {
public:
    explicit BackupHarness(TestService& service, BackupSetup setup = {});
    ~BackupHarness();

    // A managed vault this computer owns, uploaded at least once.
    static LocalVault managedOwner();

    // Writes the vault file and lists the vault; the first listed is selected. Before library().
    Uuid addVault(const std::string& name, const LocalVault& contents = LocalVault {});
    // The library, made on the first call.
    VaultLibrary& library();
    AuthenticatorVault& vault(const Uuid& id);

    // The sheet over the window, as the codes window opens it.
    BackupView& open(const Uuid& id);
    // The screen in a stack of its own, as the invitation sheet shows it.
    BackupView& openLinked(const Uuid& id, const ManagedInvitation& invitation);
    BackupSheet* sheet() const { return m_sheet; }
    BackupView* view() const { return m_view; }

    // Signs in through the identity platform with a stand-in Google token, without a browser,
    // and tells the library, as the sign-in section does.
    void signIn(const std::string& subject = "carol@example.org");
    // The browser that answers the next Google sign-in, as that subject or refusing.
    TestBrowser& expectBrowser(const std::string& subject = "carol@example.org", bool deny = false);
    // A backup of the document at the test service for the signed-in account, sealed under the
    // seed for "googleCloud", as another computer made it.
    void putBackup(const Bytes& seed, const VaultDocument& document);

    // Within the shown screen, by object name.
    template <class T = QWidget> T* find(const char* name) const
    {
        return m_view ? m_view->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    // Shown, were the screen on screen.
    bool shown(const char* name) const;
    QString text(const char* name) const;
    // Clicks a button, failing the test when it is missing, hidden or disabled.
    void click(const char* name) const;

    TestService& service;
    const BackupSetup setup;
    FakeClock clock;
    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keychain;
    VaultCatalogStore store;
    FakePasteboard clipboard;
    SecretPasteboard pasteboard { clipboard, clock };
    std::unique_ptr<clouddbtest::CloudDatabaseWorld> world;
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<GoogleLoopbackSignIn> loopback;
    std::unique_ptr<CountingGoogle> google;
    // The desktop's browser is the test's (expectBrowser); without one, no page opens.
    std::unique_ptr<DesktopLinks> desktop;
    std::unique_ptr<CloudSignIn> signInFlow;
    std::unique_ptr<ScreenServices> services;
    QWidget window;

private:
    CatalogLayout m_layout { store };
    std::unique_ptr<TestBrowser> m_browser;
    std::unique_ptr<VaultLibrary> m_library;
    QPointer<BackupSheet> m_sheet;
    QPointer<BackupView> m_view;
    // The top-level stack of a linked screen: no parent deletes it.
    QPointer<NavigationStack> m_linkedStack;
};

} // namespace tallykeep
