// CloudKitScreen: see the header.
#include "cloudkit/CloudKitScreen.h"

#include <QLabel>
#include <QVBoxLayout>
#include <chrono>

#include "common/ScreenRows.h"
#include "kit/FormSection.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "pasteboard/SecretPasteboard.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Request, approval and share codes and invitation links: long enough to carry to the other
// device by hand.
constexpr std::chrono::seconds handedOverLifetime { 120 };

} // namespace

CloudKitScreen::CloudKitScreen(AuthenticatorVault& vault, const ScreenServices& services,
    const QString& objectName, const QString& title, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_services(services)
{
    setObjectName(objectName);
    setWindowTitle(title);
    m_actions = new ScreenActions(this, ScreenActions::BusyFlag::kept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    layout->addWidget(m_form);
}

void CloudKitScreen::finishForm(const QString& progressLabel)
{
    m_progress = m_form->addStatusRow(ScreenRows::progressRow(progressLabel));
    m_progress->setObjectName(QStringLiteral("progressRow"));
    m_error = ScreenRows::errorLine();
    m_form->addStatusRow(m_error);
    connect(m_actions, &ScreenActions::changed, this, &CloudKitScreen::refresh);
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &CloudKitScreen::refresh);
    refresh();
}

bool CloudKitScreen::isWorking() const
{
    return m_actions->isBusy();
}

void CloudKitScreen::refresh()
{
    const bool working = isWorking();
    m_form->content()->setEnabled(!working);
    m_progress->setVisible(working);
    ScreenRows::setError(m_error, m_actions->error());
    refreshSections();
}

void CloudKitScreen::dismiss()
{
    // A screen already popped still sits in the stack's widgets until it is deleted: popping
    // again would take the screen below with it.
    NavigationStack* stack = navigationStack();
    if (stack != nullptr && stack->top() == this) {
        stack->pop();
    }
}

void CloudKitScreen::copyHandedOver(const QString& text) const
{
    m_services.pasteboard.copySecret(text, handedOverLifetime);
}

} // namespace tallykeep
