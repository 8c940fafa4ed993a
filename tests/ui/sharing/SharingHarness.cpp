// SharingHarness: the application's wiring with test doubles only where a user never meets them
// (the keychain, the clipboard, the clock).
#include "SharingHarness.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "TaskRunner.h"
#include "access/VaultAccessView.h"
#include "cloudkit/CloudKitClients.h"
#include "cloudkit/CloudKitDeviceApprovalView.h"
#include "cloudkit/CloudKitShareView.h"
#include "managed/ManagedVaultAPI.h"
#include "remote/VaultAPI.h"
#include "transport/HTTPSEndpoint.h"
#include "transport/NetworkTransport.h"
#include "vault/AuthenticatorVault.h"
#include "json/Json.h"

namespace tallykeep {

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
    // The screens link to each other as the application links them.
    LinkedScreens screens;
    screens.vaultAccess = [](AuthenticatorVault& vault, const ScreenServices& services) {
        return new VaultAccessView(vault, services);
    };
    screens.deviceApproval = [](AuthenticatorVault& vault, VaultLibrary& library,
                                 const ScreenServices& services, LinkedScreens::ApprovalMode mode) {
        return new CloudKitDeviceApprovalView(vault, library, services, mode);
    };
    screens.share
        = [](AuthenticatorVault& vault, VaultLibrary& library, const ScreenServices& services,
              bool owner) { return new CloudKitShareView(vault, library, services, owner); };
    services = std::make_unique<ScreenServices>(
        ScreenServices { *account, *signInFlow, pasteboard, clock, screens });
}

Computer::~Computer()
{
    m_stack.reset();
    m_library.reset();
}

void Computer::signIn(const std::string& subject)
{
    const std::string token = service.identityToken("google", subject);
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
    const Uuid id = Uuid::random();
    store.vault(id).save(contents);
    m_listed.push_back({ id, name });
    const VaultCatalog catalog { 1, m_listed, m_listed.front().id };
    store.index().write(viewOf(Json::write(catalog.toJson())));
    return id;
}

VaultLibrary& Computer::library()
{
    if (!m_library) {
        const auto transport = service.transport(&clock);
        const HTTPSEndpoint endpoint = *HTTPSEndpoint::parse(service.origin());
        m_library
            = std::make_unique<VaultLibrary>(store, std::make_shared<VaultAPI>(endpoint, transport),
                CloudKitClients::of(clouddbtest::containerIdentifier,
                    std::shared_ptr<CloudKitService>(world.open(person))),
                std::make_shared<ManagedVaultAPI>(endpoint, transport), *account, nullptr, clock);
    }
    return *m_library;
}

AuthenticatorVault& Computer::vault(const Uuid& id)
{
    for (const VaultSummary& summary : m_listed) {
        if (summary.id == id) {
            library().select(summary);
        }
    }
    AuthenticatorVault* selected = library().selected();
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
    m_stack->push([page] { return page; });
}

namespace screen {

bool shown(const QWidget* root, const char* name)
{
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

QString error(const QWidget* root)
{
    return shown(root, "errorLine") ? text(root, "errorLine") : QString();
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
    ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
    button->click();
}

void paste(const QWidget* root, const char* name, const QString& text)
{
    auto* field = find<QLineEdit>(root, name);
    ASSERT_NE(field, nullptr) << name;
    field->selectAll();
    field->insert(text);
}

} // namespace screen

} // namespace tallykeep
