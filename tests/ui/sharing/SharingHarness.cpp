// SharingHarness: the application's wiring with test doubles only where a user never meets them
// (the keychain, the clipboard, the clock).
#include "SharingHarness.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "cloudkit/CloudKitClients.h"
#include "managed/ManagedVaultAPI.h"
#include "remote/VaultAPI.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/NetworkTransport.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

// Sets up one simulated computer per object and gives tests the means to show a screen on it and
// work that screen by widget name. The constructor wires the account, the sign-in flow and the
// screen services over the test service and the fake clock, while the library waits for the first
// call of library(), through which vault() and cloudObservation() also go. Tasks are run to their
// end before a helper returns, so a test reads as a plain sequence. Computers meet through the
// service and the cloud world they are given by reference, and both must outlive them.
Computer::Computer(
    TestService& testService, clouddbtest::CloudDatabaseWorld& cloudWorld, std::string name)
    : service(testService)
    , world(cloudWorld)
    , person(std::move(name))
    , store(VaultCatalogStore::standard(keychain.keychain, folder.path()))
{
    account = std::make_unique<CloudAccount>(
        service.accountConfiguration(), keychain.keychain, service.transport(&clock), &clock);
    signInFlow = std::make_unique<CloudSignIn>(*account, nullptr, nullptr);
    services = std::make_unique<ScreenServices>(
        ScreenServices { *account, *signInFlow, pasteboard, clock, &desktop });
}

Computer::~Computer()
{
    // The screens in the stack refer to vaults reached through the library, so the stack has to go
    // before it.
    m_stack.reset();
    m_library.reset();
}

void Computer::signIn(const std::string& subject)
{
    const std::string token = service.identityToken("google", subject);
    // A null exception means success. A failed sign-in returns from this function before the
    // library is told, but the calling test goes on.
    ASSERT_FALSE(TaskRunner::finish(account->signIn(CloudAccount::Provider::google, token)));
    if (m_library) {
        m_library->accountDidSignIn();
    }
}

std::string Computer::accountID() const
{
    return account->session() ? account->session()->uid : std::string();
}

Uuid Computer::addVault(const std::string& name, const LocalVault& contents)
{
    return m_layout.add(name, contents);
}

VaultLibrary& Computer::library()
{
    if (!m_library) {
        const auto transport = service.transport(&clock);
        const HTTPSEndpoint endpoint = *HTTPSEndpoint::parse(service.origin());
        // Kept as a member as well as handed to the library, so that cloudObservation() watches
        // the very client the library calls.
        m_cloud = std::make_shared<clouddbtest::ObservedCloudKit>(
            std::shared_ptr<CloudKitService>(world.open(person)));
        m_library
            = std::make_unique<VaultLibrary>(store, std::make_shared<VaultAPI>(endpoint, transport),
                CloudKitClients::of(clouddbtest::containerIdentifier, m_cloud),
                std::make_shared<ManagedVaultAPI>(endpoint, transport), *account, nullptr, clock);
    }
    return *m_library;
}

clouddbtest::CloudKitObservation& Computer::cloudObservation()
{
    // Called for its side effect: m_cloud is null until the library is made.
    library();
    return *m_cloud->observation;
}

AuthenticatorVault& Computer::vault(const Uuid& id)
{
    for (const VaultSummary& summary : m_layout.listed()) {
        if (summary.id == id) {
            library().select(summary);
        }
    }
    AuthenticatorVault* selected = library().selected();
    // Drops a sync still waiting to start, so that it does not run between the test's own steps.
    selected->cancelPendingSync();
    return *selected;
}

void Computer::finish(QCoro::Task<void> task)
{
    const std::exception_ptr failure
        = TaskRunner::finish(std::move(task), std::chrono::seconds(20));
    EXPECT_EQ(failure, nullptr);
}

void Computer::showPage(NavigationPage* page)
{
    auto* root = new NavigationPage;
    root->setWindowTitle(QStringLiteral("Backup & Sync"));
    m_stack = std::make_unique<NavigationStack>(root);
    m_stack->resize(520, 640);
    m_stack->show();
    // The screen lands above the root page at depth 2, which is why dismissed() looks for depth 1.
    // A second show() replaces the stack and destroys the earlier screen with it.
    m_stack->push([page] { return page; });
}

namespace screen {

bool shown(const QWidget* root, const char* name)
{
    // A widget that does not exist counts as not shown, so a check for false also passes on a
    // misspelled name.
    const QWidget* widget = find(root, name);
    return widget != nullptr && widget->isVisibleTo(root);
}

QString text(const QWidget* root, const char* name)
{
    if (auto* label = find<QLabel>(root, name)) {
        return label->text();
    }
    if (auto* button = find<QAbstractButton>(root, name)) {
        return button->text();
    }
    ADD_FAILURE() << "no " << name;
    return {};
}

QString unbroken(const QWidget* root, const char* name)
{
    return text(root, name).remove(QChar(0x200B));
}

QString error(const QWidget* root)
{
    return shown(root, "errorLine") ? text(root, "errorLine") : QString();
}

QStringList outsideTheForm(const QWidget* root)
{
    QStringList outside;
    const auto* form = root->findChild<QScrollArea*>();
    if (form == nullptr) {
        ADD_FAILURE() << "no form";
        return outside;
    }
    // Only the horizontal extent is measured, against the viewport. In a viewport 455 wide, a
    // control at x 400 with width 80 ends at 480 and is reported.
    const QWidget* viewport = form->viewport();
    if (form->widget()->width() > viewport->width()) {
        outside.append(QStringLiteral("the form itself"));
    }
    for (const QWidget* control : form->widget()->findChildren<QWidget*>()) {
        const bool shown = qobject_cast<const QAbstractButton*>(control)
            || qobject_cast<const QComboBox*>(control) || qobject_cast<const QLabel*>(control)
            || qobject_cast<const QLineEdit*>(control);
        if (!shown || !control->isVisibleTo(form)) {
            continue;
        }
        const int left = control->mapTo(viewport, QPoint(0, 0)).x();
        if (left < 0 || left + control->width() > viewport->width()) {
            outside.append(control->objectName().isEmpty()
                    ? QString::fromLatin1(control->metaObject()->className())
                    : control->objectName());
        }
    }
    return outside;
}

void layOut()
{
    // Handling one layout request can post another for a parent widget, so a single pass may not
    // be enough.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

void waitUntil(const std::function<bool()>& condition)
{
    EXPECT_TRUE(QTest::qWaitFor(condition, 20000));
}

void click(const QWidget* root, const char* name)
{
    auto* button = find<QAbstractButton>(root, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisibleTo(root)) << name << " is hidden";
    // A disabled button ignores click() silently; without this check the test would fail later,
    // far from the cause.
    ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
    button->click();
}

void paste(const QWidget* root, const char* name, const QString& text)
{
    auto* field = find<QLineEdit>(root, name);
    ASSERT_NE(field, nullptr) << name;
    // The insertion replaces the selection, so the old text goes, and an empty text just clears
    // the field.
    field->selectAll();
    field->insert(text);
}

} // namespace screen

} // namespace tallykeep
