// VaultAccessView: see the header. The fixed widgets are built once; the rows of the invitations,
// devices and people are built again from each loaded membership.
#include "access/VaultAccessView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeZone>
#include <QVBoxLayout>
#include <chrono>
#include <map>
#include <utility>

#include "common/MailShare.h"
#include "common/ScreenRows.h"
#include "common/ShortDateTime.h"
#include "common/UnicodeText.h"
#include "kit/FormSection.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "managed/ManagedDevice.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultInvitationLink.h"
#include "vault/VaultManagedAccess.h"

namespace tallykeep {
namespace {

constexpr std::chrono::seconds linkLifetime { 120 };
constexpr std::chrono::seconds recoveryKeyLifetime { 60 };

using Device = ManagedVaultMembership::Device;
using Invite = ManagedVaultMembership::Invite;

QPushButton* formButton(const QString& text, const QString& name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// A section's rows that are built again: a column inside the section.
QVBoxLayout* rowColumn(FormSection* section)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    section->addRow(holder);
    return column;
}

void clearRows(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Out of the screen at once: a row may be the sender of the click being handled.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
}

// The shared layout of a list row: a column aligned to the leading edge, spacing 6.
QWidget* listRow(QVBoxLayout*& column)
{
    auto* row = new QWidget;
    column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignLeft);
    return row;
}

QLabel* plainLabel(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* secondaryLabel(const QString& text, const QString& name, double scale = 1.0)
{
    QLabel* label = plainLabel(text, name);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

QLabel* headline(const QString& text, const QString& name)
{
    QLabel* label = plainLabel(text, name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QString invitationRoleName(ManagedInvitationRole role)
{
    switch (role) {
    case ManagedInvitationRole::ownerDevice:
        return QStringLiteral("Owner device");
    case ManagedInvitationRole::editor:
        return QStringLiteral("Editor");
    case ManagedInvitationRole::reader:
        return QStringLiteral("Reader");
    }
    return QStringLiteral("Reader");
}

std::optional<QString> deviceCode(const std::string& deviceID)
{
    const std::optional<std::string> code = ManagedDevice::verificationCode(deviceID);
    if (!code) {
        return std::nullopt;
    }
    return QString::fromStdString(*code);
}

QString expiryText(std::uint64_t expiresAt)
{
    return QStringLiteral("Expires ")
        + QString::fromStdString(ShortDateTime::text(static_cast<std::int64_t>(expiresAt),
            QLocale().name().toStdString(), QTimeZone::systemTimeZoneId().toStdString()));
}

} // namespace

const QString VaultAccessView::invitationTitle = QStringLiteral("Tallykeep vault invitation");

QString VaultAccessView::roles(const std::vector<Device>& devices)
{
    bool editor = false;
    bool reader = false;
    for (const Device& device : devices) {
        editor = editor || device.role == ManagedVaultRole::editor;
        reader = reader || device.role == ManagedVaultRole::reader;
    }
    if (editor && reader) {
        return QStringLiteral("Reader and editor devices");
    }
    return editor ? QStringLiteral("Editor") : QStringLiteral("Reader");
}

VaultAccessView::VaultAccessView(
    AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_services(services)
    , m_appearance([this](CancellationToken token) {
        return appearTask(QPointer<VaultAccessView>(this), QPointer<AuthenticatorVault>(&m_vault),
            std::move(token));
    })
{
    setObjectName(QStringLiteral("vaultAccessScreen"));
    setWindowTitle(QStringLiteral("Vault Access"));
    m_actions = new ScreenActions(this, ScreenActions::BusyFlag::kept);

    // One toolbar item holding both, since the bar shows every item of the page on top.
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("accessToolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    m_refresh = formButton(QStringLiteral("Refresh"), QStringLiteral("refreshButton"));
    m_refresh->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    toolbarLayout->addWidget(m_refresh);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("toolbarProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(60);
    progress->setAccessibleName(QStringLiteral("Updating vault access"));
    m_toolbarProgress = progress;
    toolbarLayout->addWidget(m_toolbarProgress);
    addToolbarItem(toolbar, Placement::confirmation);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        const QPointer<VaultAccessView> self(this);
        const QPointer<AuthenticatorVault> vault(&m_vault);
        run([self, vault] { return reloadAccess(self, vault); });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    layout->addWidget(m_form);

    buildInviteForm(m_form);

    m_readySection = m_form->addSection(new FormSection(QStringLiteral("Invitation ready"),
        QStringLiteral("It expires in 24 hours. The recipient needs your approval before they can "
                       "open the vault.")));
    m_readySection->setObjectName(QStringLiteral("invitationReadySection"));
    auto* copyLink
        = formButton(QStringLiteral("Copy Invitation Link"), QStringLiteral("copyLinkButton"));
    copyLink->setIcon(symbolIcon(Symbol::copy));
    m_readySection->addRow(copyLink);
    auto* share = formButton(QStringLiteral("Share Invitation"), QStringLiteral("shareButton"));
    share->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
    share->setToolTip(QStringLiteral("Send the link by e-mail"));
    m_readySection->addRow(share);
    connect(copyLink, &QPushButton::clicked, this, &VaultAccessView::copyInvitationLink);
    connect(share, &QPushButton::clicked, this, &VaultAccessView::shareInvitation);

    m_invitesSection = m_form->addSection(new FormSection(QStringLiteral("Invitations")));
    m_invitesSection->setObjectName(QStringLiteral("invitationsSection"));
    m_invitesRows = rowColumn(m_invitesSection);
    m_ownSection = m_form->addSection(new FormSection(QStringLiteral("Your Devices")));
    m_ownSection->setObjectName(QStringLiteral("devicesSection"));
    m_ownRows = rowColumn(m_ownSection);
    m_peopleSection = m_form->addSection(new FormSection(QStringLiteral("People With Access")));
    m_peopleSection->setObjectName(QStringLiteral("peopleSection"));
    m_peopleRows = rowColumn(m_peopleSection);

    m_recoverySection = m_form->addSection(new FormSection({},
        QStringLiteral("The previous recovery key has expired. Save this one for your next "
                       "device.")));
    m_recoverySection->setObjectName(QStringLiteral("recoverySection"));
    auto* copyKey = formButton(
        QStringLiteral("Copy New Recovery Key"), QStringLiteral("copyRecoveryKeyButton"));
    copyKey->setIcon(symbolIcon(Symbol::copy));
    m_recoverySection->addRow(copyKey);
    connect(copyKey, &QPushButton::clicked, this, &VaultAccessView::copyRecoveryKey);

    m_loading = m_form->addWidget(ScreenRows::progressRow(QStringLiteral("Loading vault access")));
    m_loading->setObjectName(QStringLiteral("loadingRow"));
    m_error = ScreenRows::errorLine();
    m_form->addWidget(m_error);

    m_approval = std::make_unique<BoundDialog<Invite>>(
        this, QStringLiteral("approvalDialog"),
        [](const Invite& invite) {
            const std::optional<QString> code
                = invite.claim ? deviceCode(invite.claim->deviceId) : std::nullopt;
            return BoundDialog<Invite>::Content { QStringLiteral("Approve this device?"),
                code ? QStringLiteral("Compare ") + *code
                        + QStringLiteral(" with the verification code on the requesting device.")
                     : QString(),
                QStringLiteral("Codes Match, Approve"), false };
        },
        [this](const Invite& invite) { approve(invite); }, [] {});
    m_revocation = std::make_unique<BoundDialog<ManagedRevocationTarget>>(
        this, QStringLiteral("revocationDialog"),
        [](const ManagedRevocationTarget& target) {
            return BoundDialog<ManagedRevocationTarget>::Content { QStringLiteral("Revoke access?"),
                target.kind == ManagedRevocationTarget::Kind::device
                    ? QStringLiteral("This device will lose access to future updates. Save the "
                                     "new recovery key after revoking.")
                    : QStringLiteral("This person\u2019s signed-in devices will lose access to "
                                     "future updates. Save the new recovery key after revoking."),
                QStringLiteral("Revoke Access"), true };
        },
        [this](const ManagedRevocationTarget& target) { revoke(target); }, [] {});

    connect(m_actions, &ScreenActions::changed, this, &VaultAccessView::refresh);
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &VaultAccessView::refresh);
    refresh();
}

VaultAccessView::~VaultAccessView() = default;

void VaultAccessView::buildInviteForm(Form* form)
{
    m_inviteSection = form->addSection(new FormSection(QStringLiteral("Invite"),
        QStringLiteral("Ask the recipient to copy their account ID from Backup & Sync. Readers "
                       "can use codes. Editors can add and remove them.")));
    m_inviteSection->setObjectName(QStringLiteral("inviteSection"));
    m_recipient = new QLineEdit;
    m_recipient->setObjectName(QStringLiteral("recipientField"));
    m_recipient->setPlaceholderText(QStringLiteral("Recipient\u2019s account ID"));
    m_recipient->setAccessibleName(QStringLiteral("Recipient\u2019s account ID"));
    m_recipient->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_inviteSection->addRow(m_recipient);
    m_role = new QComboBox;
    m_role->setObjectName(QStringLiteral("rolePicker"));
    m_role->addItem(QStringLiteral("Reader"), static_cast<int>(ManagedInvitationRole::reader));
    m_role->addItem(QStringLiteral("Editor"), static_cast<int>(ManagedInvitationRole::editor));
    m_inviteSection->addLabelledRow(QStringLiteral("Access"), m_role);
    m_create = formButton(QStringLiteral("Create Invitation"), QStringLiteral("createButton"));
    m_inviteSection->addRow(m_create);
    auto* otherDevice = formButton(
        QStringLiteral("Invite My Other Device"), QStringLiteral("inviteOtherDeviceButton"));
    otherDevice->setIcon(symbolIcon(Symbol::computer));
    m_inviteSection->addRow(otherDevice);

    connect(m_recipient, &QLineEdit::textChanged, this, &VaultAccessView::refresh);
    connect(m_create, &QPushButton::clicked, this, [this] {
        createInvitation(static_cast<ManagedInvitationRole>(m_role->currentData().toInt()));
    });
    connect(otherDevice, &QPushButton::clicked, this,
        [this] { createInvitation(ManagedInvitationRole::ownerDevice); });
}

bool VaultAccessView::isWorking() const
{
    return m_actions->isBusy();
}

std::optional<QString> VaultAccessView::invitationLink() const
{
    if (!m_invitation) {
        return std::nullopt;
    }
    try {
        return QString::fromStdString(url(VaultInvitationLink::invite, m_invitation->code()));
    } catch (...) {
        return std::nullopt;
    }
}

void VaultAccessView::showEvent(QShowEvent* event)
{
    NavigationPage::showEvent(event);
    if (!event->spontaneous() && !m_appearance.isShown()) {
        m_appearance.appear({});
    }
}

void VaultAccessView::hideEvent(QHideEvent* event)
{
    NavigationPage::hideEvent(event);
    if (!event->spontaneous()) {
        m_appearance.disappear();
    }
}

void VaultAccessView::refresh()
{
    const bool working = m_actions->isBusy();
    m_form->content()->setEnabled(!working);
    m_refresh->setVisible(!working);
    m_toolbarProgress->setVisible(working);

    const bool loaded = m_access.has_value();
    m_inviteSection->setVisible(loaded);
    m_create->setEnabled(
        !UnicodeText::trimWhitespaceAndNewlines(m_recipient->text().toStdString()).empty());
    m_readySection->setVisible(loaded && invitationLink().has_value());
    m_invitesSection->setVisible(loaded && !m_access->invites.empty());
    m_ownSection->setVisible(loaded);
    m_peopleSection->setVisible(loaded && m_peopleRows->count() > 0);
    m_recoverySection->setVisible(loaded && m_recoveryChanged && m_vault.recoveryKey().has_value());
    m_loading->setVisible(!loaded && !m_actions->error());
    ScreenRows::setError(m_error, m_actions->error());
}

void VaultAccessView::rebuildLists()
{
    clearRows(m_invitesRows);
    if (m_access) {
        for (const Invite& invite : m_access->invites) {
            QWidget* row = invitationRow(invite);
            m_invitesRows->addWidget(row);
            row->show();
        }
        devices(m_access->devices);
    }
    refresh();
}

QWidget* VaultAccessView::invitationRow(const Invite& invite)
{
    QVBoxLayout* column = nullptr;
    QWidget* row = listRow(column);
    row->setObjectName(QStringLiteral("invitationRow"));
    const bool ownerDevice = invite.role == ManagedInvitationRole::ownerDevice;
    column->addWidget(headline(
        ownerDevice ? QStringLiteral("Your other device") : QString::fromStdString(invite.account),
        QStringLiteral("inviteTitle")));
    column->addWidget(
        secondaryLabel(invitationRoleName(invite.role), QStringLiteral("inviteRole"), 0.9));
    const std::optional<QString> code
        = invite.claim ? deviceCode(invite.claim->deviceId) : std::nullopt;
    if (code) {
        QLabel* shown = ScreenRows::monospaced();
        shown->setObjectName(QStringLiteral("inviteCode"));
        shown->setText(*code);
        column->addWidget(shown);
        auto* review = ScreenRows::rowButton(QStringLiteral("Review Approval"), false);
        review->setObjectName(QStringLiteral("reviewApprovalButton"));
        column->addWidget(review);
        connect(review, &QPushButton::clicked, this, [this, invite] { m_approval->set(invite); });
    } else {
        column->addWidget(
            secondaryLabel(QStringLiteral("Waiting for the recipient"), QStringLiteral("waiting")));
    }
    column->addWidget(
        secondaryLabel(expiryText(invite.expiresAt), QStringLiteral("inviteExpiry"), 0.8));
    auto* cancelButton = ScreenRows::rowButton(QStringLiteral("Cancel Invitation"), true);
    cancelButton->setObjectName(QStringLiteral("cancelInvitationButton"));
    column->addWidget(cancelButton);
    connect(cancelButton, &QPushButton::clicked, this, [this, invite] { cancel(invite); });
    return row;
}

void VaultAccessView::devices(const std::vector<Device>& all)
{
    clearRows(m_ownRows);
    clearRows(m_peopleRows);
    std::map<std::string, std::vector<Device>> others;
    for (const Device& device : all) {
        if (device.account != m_ownAccount) {
            others[device.account].push_back(device);
            continue;
        }
        QVBoxLayout* column = nullptr;
        QWidget* row = listRow(column);
        row->setObjectName(QStringLiteral("deviceRow"));
        const bool thisDevice = device.deviceId == m_localDeviceID;
        column->addWidget(
            plainLabel(thisDevice ? QStringLiteral("This device") : QStringLiteral("Owner device"),
                QStringLiteral("deviceTitle")));
        if (const std::optional<QString> code = deviceCode(device.deviceId)) {
            QLabel* shown = ScreenRows::monospaced();
            shown->setObjectName(QStringLiteral("deviceCode"));
            shown->setText(*code);
            shown->setForegroundRole(QPalette::PlaceholderText);
            QFont font = shown->font();
            font.setPointSizeF(font.pointSizeF() * 0.8);
            shown->setFont(font);
            column->addWidget(shown);
        }
        if (!thisDevice) {
            auto* revokeButton = ScreenRows::rowButton(QStringLiteral("Revoke Device"), true);
            revokeButton->setObjectName(QStringLiteral("revokeDeviceButton"));
            column->addWidget(revokeButton);
            const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::device,
                device.deviceId };
            connect(revokeButton, &QPushButton::clicked, this,
                [this, target] { m_revocation->set(target); });
        }
        m_ownRows->addWidget(row);
        row->show();
    }
    // std::map orders the accounts by plain, case-sensitive comparison.
    for (const auto& [account, theirs] : others) {
        QVBoxLayout* column = nullptr;
        QWidget* row = listRow(column);
        row->setObjectName(QStringLiteral("personRow"));
        QLabel* name = headline(QString::fromStdString(account), QStringLiteral("personAccount"));
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(name);
        column->addWidget(secondaryLabel(roles(theirs), QStringLiteral("personRoles")));
        auto* revokeButton = ScreenRows::rowButton(QStringLiteral("Revoke Account"), true);
        revokeButton->setObjectName(QStringLiteral("revokeAccountButton"));
        column->addWidget(revokeButton);
        const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::account, account };
        connect(revokeButton, &QPushButton::clicked, this,
            [this, target] { m_revocation->set(target); });
        m_peopleRows->addWidget(row);
        row->show();
    }
}

void VaultAccessView::run(const std::function<QCoro::Task<void>()>& action)
{
    m_actions->run(action);
}

QCoro::Task<void> VaultAccessView::reloadAccess(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault)
{
    if (!vault) {
        throw OperationCancelled();
    }
    VaultManagedAccess::AccessList loaded = co_await vault->managedAccess().accessMembership();
    if (!self) {
        co_return;
    }
    self->m_localDeviceID = std::move(loaded.deviceID);
    self->m_ownAccount = std::move(loaded.accountID);
    self->m_access = std::move(loaded.membership);
    self->rebuildLists();
}

QCoro::Task<void> VaultAccessView::appearTask(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault, CancellationToken token)
{
    // Neither the busy flag nor a clearing of the error: only the outcome is shown.
    try {
        co_await reloadAccess(self, vault);
    } catch (...) {
        const std::optional<QString> message = failureMessage(std::current_exception());
        if (self && message && !token.isCancelled()) {
            self->m_actions->setError(message);
        }
    }
}

void VaultAccessView::createInvitation(ManagedInvitationRole role)
{
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // As typed: the vault model trims it, and ignores it for another own device.
    const std::string recipient = m_recipient->text().toStdString();
    run([self, vault, recipient, role] { return createTask(self, vault, recipient, role); });
}

QCoro::Task<void> VaultAccessView::createTask(QPointer<VaultAccessView> self,
    QPointer<AuthenticatorVault> vault, std::string recipient, ManagedInvitationRole role)
{
    if (!vault) {
        throw OperationCancelled();
    }
    ManagedInvitation created
        = co_await vault->managedAccess().createInvitation(std::move(recipient), role);
    if (!self) {
        co_return;
    }
    self->m_invitation = std::move(created);
    if (role != ManagedInvitationRole::ownerDevice) {
        self->m_recipient->clear();
    }
    self->refresh();
    co_await reloadAccess(self, vault);
}

void VaultAccessView::approve(const Invite& invite)
{
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    run([self, vault, invite] { return approveTask(self, vault, invite); });
}

QCoro::Task<void> VaultAccessView::approveTask(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault, Invite invite)
{
    if (!vault) {
        throw OperationCancelled();
    }
    co_await vault->managedAccess().approveInvitation(std::move(invite));
    if (!self) {
        co_return;
    }
    self->m_invitation.reset();
    self->refresh();
    co_await reloadAccess(self, vault);
}

void VaultAccessView::revoke(const ManagedRevocationTarget& target)
{
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    run([self, vault, target] { return revokeTask(self, vault, target); });
}

QCoro::Task<void> VaultAccessView::revokeTask(QPointer<VaultAccessView> self,
    QPointer<AuthenticatorVault> vault, ManagedRevocationTarget target)
{
    if (!vault) {
        throw OperationCancelled();
    }
    co_await vault->managedAccess().revokeAccess(std::move(target));
    if (!self) {
        co_return;
    }
    self->m_recoveryChanged = true;
    self->m_invitation.reset();
    self->refresh();
    co_await reloadAccess(self, vault);
}

void VaultAccessView::cancel(const Invite& invite)
{
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    run([self, vault, invite] { return cancelTask(self, vault, invite); });
}

QCoro::Task<void> VaultAccessView::cancelTask(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault, Invite invite)
{
    if (!vault) {
        throw OperationCancelled();
    }
    co_await vault->managedAccess().cancelInvitation(std::move(invite));
    if (!self) {
        co_return;
    }
    self->m_invitation.reset();
    self->refresh();
    co_await reloadAccess(self, vault);
}

void VaultAccessView::copyInvitationLink()
{
    if (const std::optional<QString> link = invitationLink()) {
        m_services.pasteboard.copySecret(*link, linkLifetime);
    }
}

void VaultAccessView::shareInvitation()
{
    if (const std::optional<QString> link = invitationLink()) {
        MailShare::send(invitationTitle, *link);
    }
}

void VaultAccessView::copyRecoveryKey()
{
    // The vault's key as it is now, so a later rotation is never missed.
    if (const std::optional<std::string> key = m_vault.recoveryKey()) {
        m_services.pasteboard.copySecret(QString::fromStdString(*key), recoveryKeyLifetime);
    }
}

} // namespace tallykeep
