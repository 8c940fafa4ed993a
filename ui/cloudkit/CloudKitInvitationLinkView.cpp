// CloudKitInvitationLinkView: see the header. The lookup reads only the vault files, so it runs
// at once each time the sheet is shown; the acceptance is the one long action.
#include "cloudkit/CloudKitInvitationLinkView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "account/CloudAccount.h"
#include "common/ScreenRows.h"
#include "kit/FormSection.h"
#include "kit/NavigationPage.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/WrappingLabel.h"
#include "runtime/Clock.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultDestination.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

// Shows one shared-vault invitation and carries it through to an opened vault. Each
// non-spontaneous show runs the lookup, which sets the target vault, and refresh then derives the
// visibility and enabled state of the widgets from that target, the account session and the state
// of m_actions. Pressing the open button hands the target to accept, which runs acceptTask through
// m_actions and closes the dialog as accepted on success. While that action is busy, both reject
// and closeEvent refuse to dismiss the dialog.
CloudKitInvitationLinkView::CloudKitInvitationLinkView(VaultLibrary& library,
    CloudKitShareTicket ticket, const ScreenServices& services, SignInSection signIn,
    QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_ticket(std::move(ticket))
    , m_services(services)
    , m_signInSection(std::move(signIn))
{
    setObjectName(QStringLiteral("cloudKitInvitationSheet"));
    const QString title = QStringLiteral("iCloud Vault Invitation");
    setWindowTitle(title);
    setMinimumSize(minimumWidth, minimumHeight);
    m_actions = new ScreenActions(this, ScreenActions::BusyFlag::kept);

    auto* root = new NavigationPage;
    root->setWindowTitle(title);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(root);
    rootLayout->addWidget(m_form);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press Cancel; the
    // open button gets the same setting.
    m_cancel->setAutoDefault(false);
    root->addToolbarItem(m_cancel, NavigationPage::Placement::cancellation);
    connect(m_cancel, &QPushButton::clicked, this, &CloudKitInvitationLinkView::reject);

    m_vaultSection = m_form->addSection(new FormSection);
    m_vaultSection->setObjectName(QStringLiteral("vaultSection"));
    m_vaultName = m_vaultSection->addValueRow(QStringLiteral("Vault")).value;
    m_vaultName->setObjectName(QStringLiteral("vaultName"));
    m_unavailable = new QLabel(QStringLiteral("iCloud invitations are unavailable in this build."));
    m_unavailable->setObjectName(QStringLiteral("unavailableText"));
    m_unavailable->setWordWrap(true);
    m_vaultSection->addRow(m_unavailable);
    m_open = new QPushButton(QStringLiteral("Open Shared Vault"));
    m_open->setObjectName(QStringLiteral("openButton"));
    m_open->setAutoDefault(false);
    m_vaultSection->addRow(m_open);
    // The lambda reads m_target at the click, not now, when it is still null; accept handles a
    // vault that has gone since.
    connect(m_open, &QPushButton::clicked, this, [this] { accept(m_target); });
    // Both the function and the widget it returns may be null, so m_signIn can stay null and
    // refresh has to check it. The callback holds a QPointer because it may be called after the
    // library is deleted, which a plain reference could not detect.
    if (m_signInSection) {
        const QPointer<VaultLibrary> libraryPointer(&m_library);
        m_signIn = m_signInSection([libraryPointer] {
            if (libraryPointer) {
                libraryPointer->accountDidSignIn();
            }
        });
    }
    if (m_signIn) {
        m_signIn->setObjectName(QStringLiteral("signInSection"));
        m_form->addWidget(m_signIn);
    }
    m_errorLine = ScreenRows::errorLine();
    m_form->addStatusRow(m_errorLine);
    m_progress
        = m_form->addStatusRow(ScreenRows::progressRow(QStringLiteral("Opening Shared Vault")));
    m_progress->setObjectName(QStringLiteral("progressRow"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NavigationStack(root, this));

    // A session change can swap the sign-in section for the open button without a new lookup.
    connect(&m_services.account, &CloudAccount::sessionChanged, this,
        &CloudKitInvitationLinkView::refresh);
    connect(m_actions, &ScreenActions::changed, this, &CloudKitInvitationLinkView::refresh);
    refresh();
}

AuthenticatorVault* CloudKitInvitationLinkView::target() const
{
    return m_target;
}

const std::optional<QString>& CloudKitInvitationLinkView::error() const
{
    return m_actions->error();
}

bool CloudKitInvitationLinkView::isOpening() const
{
    return m_actions->isBusy();
}

// Cancel and Escape both arrive here. The success path calls done directly, so this guard does not
// hold it back.
void CloudKitInvitationLinkView::reject()
{
    if (!isOpening()) {
        QDialog::reject();
    }
}

void CloudKitInvitationLinkView::closeEvent(QCloseEvent* event)
{
    if (isOpening()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and do not repeat the lookup.
void CloudKitInvitationLinkView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        lookUp();
    }
}

void CloudKitInvitationLinkView::lookUp()
{
    // The earlier error stays until the lookup gives a new one.
    try {
        // If this throws, the assignment does not happen and m_target keeps its earlier value. A
        // null result is not an error: refresh just hides the vault section.
        m_target = m_library.cloudKitShareRecipient(m_ticket, m_services.clock.now());
        if (m_target) {
            // The lookup can find the same vault at a later show; the unique connection keeps
            // refresh from running twice per change.
            connect(m_target, &AuthenticatorVault::localChanged, this,
                &CloudKitInvitationLinkView::refresh, Qt::UniqueConnection);
        }
    } catch (...) {
        m_actions->setError(failureMessage(std::current_exception()));
    }
    refresh();
}

// Safe to call in any state, including before the first lookup. With no target the vault section
// is hidden; an unconfigured target shows the unavailable text; a configured one shows either the
// sign-in section or the open button. For example, configured and signed out gives needsSignIn
// true, so the open button is hidden.
void CloudKitInvitationLinkView::refresh()
{
    AuthenticatorVault* target = m_target;
    m_vaultSection->setVisible(target != nullptr);
    const bool configured = target && target->isConfigured(VaultDestination::cloudKit);
    const bool needsSignIn = configured && target->requiresSignIn(VaultDestination::cloudKit);
    if (target) {
        m_vaultName->setName(QString::fromStdString(target->summary().name));
    }
    m_unavailable->setVisible(target && !configured);
    if (m_signIn) {
        m_signIn->setVisible(needsSignIn);
    }
    m_open->setVisible(configured && !needsSignIn);
    const bool opening = isOpening();
    m_open->setEnabled(!opening);
    m_cancel->setEnabled(!opening);
    ScreenRows::setError(m_errorLine, m_actions->error());
    m_progress->setVisible(opening);
}

void CloudKitInvitationLinkView::accept(AuthenticatorVault* vault)
{
    if (vault == nullptr) {
        return;
    }
    // The task gets guarded pointers and its own ticket copy instead of this, so it does not
    // depend on the sheet's members while suspended.
    const QPointer<VaultLibrary> library(&m_library);
    const QPointer<AuthenticatorVault> target(vault);
    const CloudKitShareTicket ticket = m_ticket;
    m_actions->run([library, target, ticket] { return acceptTask(library, target, ticket); },
        [this] { done(QDialog::Accepted); });
}

// The parameters are taken by value so that they live in the coroutine frame across the await.
QCoro::Task<void> CloudKitInvitationLinkView::acceptTask(
    QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, CloudKitShareTicket ticket)
{
    if (!library || !vault) {
        throw OperationCancelled();
    }
    co_await library->acceptCloudKitShare(std::move(ticket), vault.data());
    // Either object may have been deleted during the await, so both are checked again before the
    // vault is selected.
    if (library && vault) {
        library->select(vault->summary());
    }
}

} // namespace tallykeep
