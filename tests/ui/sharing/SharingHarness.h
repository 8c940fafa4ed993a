// SharingHarness: the sharing and access screens over the real engine, on several computers at
// once: each computer is a real library on a vault folder of its own with an in-memory keychain,
// the real cloud account signed in at the test service, the managed-vault client of the test
// service and the iCloud client over one throw-away cloud database on SQLite shared by all
// computers, a clock the test moves and an in-memory clipboard. A screen is shown in a
// navigation stack of its own, over a root page, as the backup screen pushes it.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CatalogLayout.h"
#include "CloudDatabaseWorld.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "ObservedCloudKit.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "kit/DesktopLinks.h"
#include "kit/NavigationPage.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenServices.h"
#include "pasteboard/SecretPasteboard.h"
#include "storage/VaultCatalogStore.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

class Computer {
public:
    // person: who the computer is signed in to the cloud database as (its iCloud account).
    Computer(TestService& service, clouddbtest::CloudDatabaseWorld& world, std::string person);
    ~Computer();

    // Signs the app account in at the test service without a browser and tells the library, if
    // it was made already.
    void signIn(const std::string& subject);
    // The signed-in app account id.
    std::string accountID() const;
    // Writes the vault file and lists the vault; the first listed is selected.
    Uuid addVault(const std::string& name, const LocalVault& contents = LocalVault {});
    // The library, made on the first call.
    VaultLibrary& library();
    AuthenticatorVault& vault(const Uuid& id);
    // Waits for the task, failing the test on an error.
    void finish(QCoro::Task<void> task);
    // The steps the test runs inside this computer's calls to the cloud database (a read held
    // mid-flight); the library is made first.
    clouddbtest::CloudKitObservation& cloudObservation();

    // Shows the screen in a new stack over a root page; the stack takes it.
    template <class Screen> Screen& show(Screen* screen)
    {
        showPage(screen);
        return *screen;
    }
    NavigationStack* stack() const { return m_stack.get(); }
    // The screen on top of the stack is the root again (a screen dismissed itself).
    bool dismissed() const { return m_stack && m_stack->depth() == 1; }

    TestService& service;
    clouddbtest::CloudDatabaseWorld& world;
    const std::string person;
    FakeClock clock;
    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keychain;
    VaultCatalogStore store;
    FakePasteboard clipboard;
    SecretPasteboard pasteboard { clipboard, clock };
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<CloudSignIn> signInFlow;
    // The desktop's own, as the program has it.
    DesktopLinks desktop;
    std::unique_ptr<ScreenServices> services;

private:
    void showPage(NavigationPage* page);

    CatalogLayout m_layout { store };
    std::shared_ptr<clouddbtest::ObservedCloudKit> m_cloud;
    std::unique_ptr<VaultLibrary> m_library;
    std::unique_ptr<NavigationStack> m_stack;
};

// Widgets of a screen by object name.
namespace screen {

template <class T = QWidget> T* find(const QWidget* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}
// Shown, were the screen on screen.
bool shown(const QWidget* root, const char* name);
QString text(const QWidget* root, const char* name);
// A label's text without the break places a wrapped label adds to long runs.
QString unbroken(const QWidget* root, const char* name);
// The red error line's text; empty when hidden.
QString error(const QWidget* root);
// Clicks a button, failing the test when it is missing, hidden or disabled.
void click(const QWidget* root, const char* name);
// Replaces the line edit's text, as a paste would.
void paste(const QWidget* root, const char* name, const QString& text);
// The controls and texts of the screen's form that stand out of its view sideways, by object
// name (or class name): at the screen's size, none should.
QStringList outsideTheForm(const QWidget* root);
// Lets the screen lay itself out at the size it was given.
void layOut();
// Waits until the condition holds, failing the test after 20 s.
void waitUntil(const std::function<bool()>& condition);
// Waits until the screen's busy flag clears.
template <class Screen> void settle(const Screen& shown)
{
    waitUntil([&shown] { return !shown.isWorking(); });
}

} // namespace screen

} // namespace tallykeep
