// VaultInvitationLinkView: see the header.
#include "invitation/VaultInvitationLinkView.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backup/BackupView.h"
#include "common/ScreenRows.h"
#include "common/UnicodeText.h"
#include "kit/FormKeys.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

// Only the form page is built here. The vault is settled no earlier than showEvent, because the
// services that link() needs for the backup screen arrive through setScreenServices, after
// construction.
VaultInvitationLinkView::VaultInvitationLinkView(
    VaultLibrary& library, ManagedInvitation invitation, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_invitation(std::move(invitation))
{
    setObjectName(QStringLiteral("invitationSheet"));
    setWindowTitle(QStringLiteral("Vault Invitation"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildForm());
    layout->addWidget(m_pages);
}

// Null until link() settles a vault, and null again if that vault is destroyed, since m_target is
// a QPointer.
AuthenticatorVault* VaultInvitationLinkView::target() const
{
    return m_target;
}

QWidget* VaultInvitationLinkView::buildForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("invitationForm"));
    auto* layout = new QVBoxLayout(form);
    // Without support m_name and m_createButton stay null. Only createEmptyVault and the handlers
    // connected in this branch use them, so code added outside it must check them first.
    if (m_library.supportsManagedInvitations()) {
        auto* fields = new QFormLayout;
        m_name = new QLineEdit(form);
        m_name->setObjectName(QStringLiteral("nameField"));
        fields->addRow(QStringLiteral("Vault name"), m_name);
        layout->addLayout(fields);
        m_createButton = ScreenRows::formButton(
            QStringLiteral("Create Empty Vault"), QStringLiteral("createEmptyVaultButton"));
        // The field starts empty and textChanged has not fired yet, so the initial state is set by
        // hand.
        m_createButton->setEnabled(false);
        layout->addWidget(m_createButton, 0, Qt::AlignLeft);
        FormKeys::submits(m_name, m_createButton);
        // A name of spaces alone keeps the button disabled, while " Work " enables it.
        connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_createButton->setEnabled(
                !UnicodeText::trimWhitespaceAndNewlines(text.toStdString()).empty());
        });
        connect(m_createButton, &QPushButton::clicked, this,
            &VaultInvitationLinkView::createEmptyVault);
        layout->addWidget(ScreenRows::secondaryText(QStringLiteral(
            "Use an empty vault for this invitation. Your other vaults keep their codes.")));
    } else {
        auto* unavailable = new QLabel(
            QStringLiteral("Google Cloud invitations are unavailable in this build."), form);
        unavailable->setObjectName(QStringLiteral("unavailableText"));
        unavailable->setWordWrap(true);
        layout->addWidget(unavailable);
    }
    m_error = ScreenRows::errorLine(form);
    layout->addWidget(m_error);
    m_actions = new ScreenActions(this);
    // The error line mirrors the state of m_actions at each change, so a message is shown and
    // cleared through the same path.
    connect(m_actions, &ScreenActions::changed, this,
        [this] { ScreenRows::setError(m_error, m_actions->error()); });
    layout->addStretch(1);

    auto* box = new QDialogButtonBox(form);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(box);
    // Return in the name creates the vault; it never presses a button the user did not mean.
    FormKeys::install(form);
    return form;
}

void VaultInvitationLinkView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again; a vault already settled must not be
    // linked twice or swapped for whatever is selected by then.
    if (m_target) {
        return;
    }
    AuthenticatorVault* selected = m_library.selected();
    // With no vault selected, or one that cannot accept, nothing is linked and the form stays up
    // for a new name.
    if (selected != nullptr && selected->canAcceptInvitation()) {
        link(selected);
    }
}

// The new vault is not handed over directly: the second callback reads it from selected(), so this
// relies on create() leaving the new vault selected.
void VaultInvitationLinkView::createEmptyVault()
{
    // The library trims the name itself.
    m_actions->runNow([this] { m_library.create(m_name->text().toStdString()); },
        [this] { link(m_library.selected()); }, ScreenActions::revealing(nullptr, m_name));
}

BackupView* VaultInvitationLinkView::backupView() const
{
    return m_backupView;
}

// Settles the vault and swaps the form for its backup screen. Called from showEvent for a
// qualifying selected vault and from createEmptyVault for a new one.
void VaultInvitationLinkView::link(AuthenticatorVault* vault)
{
    if (vault == nullptr) {
        return;
    }
    // Recorded before the services are checked, so target() answers even when no backup screen can
    // be built.
    m_target = vault;
    if (!m_screenServices) {
        return;
    }
    // From now on the sheet is the backup screen of the vault, with the invitation linked to it,
    // in a navigation stack of its own, titled as the screen on top is; "Done" closes the sheet.
    m_backupView
        = new BackupView(*vault, m_library, *m_screenServices, m_invitation, [this] { accept(); });
    auto* stack = new NavigationStack(m_backupView);
    stack->setObjectName(QStringLiteral("backupStack"));
    // The stack is created without a parent; adding it to the pages gives it one, and with that an
    // owner. The form remains as the first page, no longer current.
    m_pages->addWidget(stack);
    m_pages->setCurrentWidget(stack);
    // The signal reports only later changes, so the title the stack already has is copied once
    // here.
    setWindowTitle(stack->title());
    connect(stack, &NavigationStack::titleChanged, this, &QWidget::setWindowTitle);
}

} // namespace tallykeep
