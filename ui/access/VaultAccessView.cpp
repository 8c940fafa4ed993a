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
#include <map>
#include <utility>

#include "common/ScreenColours.h"
#include "common/ScreenRows.h"
#include "common/ShortDateTime.h"
#include "common/UnicodeText.h"
#include "kit/ClipboardLifetime.h"
#include "kit/CopyButton.h"
#include "kit/DesktopLinks.h"
#include "kit/FormKeys.h"
#include "kit/FormSection.h"
#include "kit/RoleNames.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SecretSelection.h"
#include "kit/SymbolIcon.h"
#include "kit/WrappingLabel.h"
#include "managed/ManagedDevice.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultInvitationLink.h"
#include "vault/VaultManagedAccess.h"

namespace tallykeep {
namespace {

using Device = ManagedVaultMembership::Device;
using Invite = ManagedVaultMembership::Invite;

// A section's rows that are built again: a column inside the section.
QVBoxLayout* rowColumn(FormSection* section)
{
    // The holder gives the rows a layout of their own, so clearing that layout during a rebuild
    // does not touch anything else in the section.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    section->addRow(holder);
    return column;
}

// The shared layout of a list row: a column whose texts start at the leading edge, spacing 6.
// The column spans the row, so that a long name wraps within it.
QWidget* listRow(QVBoxLayout*& column, const QString& name)
{
    // The row is handed back through the return value and its layout through the column reference,
    // so a caller first declares a null column and then fills the one set here.
    auto* row = new QWidget;
    row->setObjectName(name);
    column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return row;
}

// A name or title of a row: wrapped, in the headline font when it heads the row.
WrappingLabel* rowTitle(const QString& text, const QString& name, bool headline)
{
    auto* label = new WrappingLabel;
    label->setObjectName(name);
    label->setFullText(text);
    if (headline) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// A row headed by a name a user or a peer wrote.
WrappingLabel* nameTitle(const std::string& written, const QString& name)
{
    // The title is made empty and the text goes in through setName, not through the setFullText
    // that rowTitle uses for the screen's own wording. Account names take this path both in the
    // invitations and in the list of people.
    WrappingLabel* label = rowTitle(QString(), name, true);
    label->setName(QString::fromStdString(written));
    return label;
}

QLabel* secondaryLabel(const QString& text, const QString& name, double scale = 1.0)
{
    QLabel* label = ScreenRows::secondaryText(text);
    label->setObjectName(name);
    // At the default scale the label keeps its font untouched. Otherwise the size is relative to
    // the label's own font, so 0.9 turns 10 points into 9.
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

// A verification code: selected or copied, as secret as a copied one.
QLabel* codeLabel(const QString& code, const QString& name, SecretPasteboard& pasteboard)
{
    QLabel* label = ScreenRows::monospaced();
    label->setObjectName(name);
    label->setText(code);
    // Selecting text is a second way to get a code onto the clipboard, besides a copy button. It
    // is therefore given the pasteboard and the secret lifetime that the recovery key's copy
    // button also uses.
    SecretSelection::install(label, pasteboard, ClipboardLifetime::secret);
    return label;
}

// Converts the code to Qt's string type and passes on the case where the device ID yields none.
// Callers must handle that case: the invitation row then offers no approval, and the device row
// leaves the code out.
std::optional<QString> deviceCode(const std::string& deviceID)
{
    const std::optional<std::string> code = ManagedDevice::verificationCode(deviceID);
    if (!code) {
        return std::nullopt;
    }
    return QString::fromStdString(*code);
}

// The text is worked out once, when the row is built, with the locale and time zone of that
// moment. It does not count down, and it changes only when a membership load builds the rows
// again.
QString expiryText(std::uint64_t expiresAt)
{
    return QStringLiteral("Expires ")
        + QString::fromStdString(ShortDateTime::text(static_cast<std::int64_t>(expiresAt),
            QLocale().name().toStdString(), QTimeZone::systemTimeZoneId().toStdString()));
}

} // namespace

const QString VaultAccessView::invitationTitle = QStringLiteral("Tallykeep vault invitation");

// Reduces a person's devices to one line by noting which of the two roles occur. A reader and an
// editor give the combined text, two editors give the editor's role name, and readers alone give
// the reader's. An empty list also falls through to the reader's name, though rebuildDeviceRows
// passes only groups holding at least one device.
QString VaultAccessView::accessSummary(const std::vector<Device>& devices)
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
    return RoleNames::of(editor ? ManagedVaultRole::editor : ManagedVaultRole::reader);
}

// Builds the fixed widgets first and the dialogs next, and connects the change signals of the
// actions and the vault last. That order matters because refresh dereferences the action object,
// the form, the sections and the status rows, so they must exist before it first runs. No
// membership is loaded here; that waits for the first show event.
VaultAccessView::VaultAccessView(
    AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_services(services)
    , m_appearance([this](CancellationToken token) {
        // The task gets guarded pointers instead of a bare this, because a load that is still
        // waiting may resume after the screen has been destroyed.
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
    m_refresh = ScreenRows::formButton(QStringLiteral("Refresh"), QStringLiteral("refreshButton"));
    m_refresh->setIcon(symbolIcon(Symbol::refresh));
    toolbarLayout->addWidget(m_refresh);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("toolbarProgress"));
    // Equal minimum and maximum make Qt draw a bar without a known end, which suits a request
    // whose progress is not reported.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(60);
    // The bar has no visible text, so this name is what a screen reader has to announce.
    progress->setAccessibleName(QStringLiteral("Updating vault access"));
    m_toolbarProgress = progress;
    toolbarLayout->addWidget(m_toolbarProgress);
    addToolbarItem(toolbar, Placement::confirmation);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        const QPointer<VaultAccessView> self(this);
        const QPointer<AuthenticatorVault> vault(&m_vault);
        // An explicit refresh goes through the actions object, so the busy state hides this button
        // and disables the form. The load made on appearing calls the same reloadAccess without
        // that.
        m_actions->run([self, vault] { return reloadAccess(self, vault); });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    layout->addWidget(m_form);

    buildInviteForm();
    buildReadySection();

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
    AuthenticatorVault* shown = &m_vault;
    // The vault's key as it is now, so a later rotation is never missed.
    m_recoverySection->addRow(new CopyButton(QStringLiteral("Copy New Recovery Key"),
        QStringLiteral("copyRecoveryKeyButton"), m_services.pasteboard, m_services.clock,
        ClipboardLifetime::secret, [shown]() -> std::optional<QString> {
            if (const std::optional<std::string> key = shown->recoveryKey()) {
                return QString::fromStdString(*key);
            }
            return std::nullopt;
        }));

    m_loading
        = m_form->addStatusRow(ScreenRows::progressRow(QStringLiteral("Loading vault access")));
    m_loading->setObjectName(QStringLiteral("loadingRow"));
    m_error = ScreenRows::errorLine();
    m_form->addStatusRow(m_error);

    // The dialog works on the invite handed to set, not on the row that was clicked. The Review
    // Approval button only binds the invite, and approve is called from the dialog's own
    // confirmation, after the owner has had the code to compare.
    m_approval = std::make_unique<BoundDialog<Invite>>(
        this, QStringLiteral("approvalDialog"),
        [](const Invite& invite) {
            // The code is derived again from the claiming device's ID, by the same function the
            // row uses, so the dialog and the row show the same code for the same claim. The
            // branch without a code leaves the message empty; the row offers its review button
            // only when a code exists.
            const std::optional<QString> code
                = invite.claim ? deviceCode(invite.claim->deviceId) : std::nullopt;
            return BoundDialog<Invite>::Content { QStringLiteral("Approve this device?"),
                code ? QStringLiteral("Compare ") + *code
                        + QStringLiteral(" with the verification code on the requesting device.")
                     : QString(),
                QStringLiteral("Codes Match, Approve"), false, code.value_or(QString()) };
        },
        [this](const Invite& invite) { approve(invite); }, [] {});
    // The dialog's message contains the verification code, so it is given the same pasteboard and
    // secret lifetime as the code labels in the rows.
    m_approval->setSecret(m_services.pasteboard, ClipboardLifetime::secret);
    // One dialog serves both kinds of revocation. The kind in the target picks the wording, for a
    // single device or for a whole person, and the same target then goes unchanged to revoke.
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
    // This first pass runs without a membership, so it hides the sections that depend on one and
    // leaves the loading row visible.
    refresh();
}

VaultAccessView::~VaultAccessView() = default;

void VaultAccessView::buildInviteForm()
{
    m_inviteSection = m_form->addSection(new FormSection(QStringLiteral("Invite"),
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
    // Only the two roles that another account can hold are offered here. The owner's own device
    // has a separate button below, which needs no recipient and no choice of role. The enum value
    // is stored as the item's integer data and cast back when the invitation is created.
    for (const ManagedInvitationRole role :
        { ManagedInvitationRole::reader, ManagedInvitationRole::editor }) {
        m_role->addItem(RoleNames::of(role), static_cast<int>(role));
    }
    m_inviteSection->addLabelledRow(QStringLiteral("Access"), m_role);
    m_create = ScreenRows::formButton(
        QStringLiteral("Create Invitation"), QStringLiteral("createButton"));
    m_inviteSection->addRow(m_create);
    FormKeys::submits(m_recipient, m_create);
    QPushButton* otherDevice = ScreenRows::formButton(
        QStringLiteral("Invite My Other Device"), QStringLiteral("inviteOtherDeviceButton"));
    otherDevice->setIcon(symbolIcon(Symbol::computer));
    m_inviteSection->addRow(otherDevice);

    // Each edit runs refresh, which is what enables or disables the Create Invitation button.
    connect(m_recipient, &QLineEdit::textChanged, this, &VaultAccessView::refresh);
    connect(m_create, &QPushButton::clicked, this, [this] {
        createInvitation(static_cast<ManagedInvitationRole>(m_role->currentData().toInt()));
    });
    connect(otherDevice, &QPushButton::clicked, this,
        [this] { createInvitation(ManagedInvitationRole::ownerDevice); });
}

void VaultAccessView::buildReadySection()
{
    m_readySection = m_form->addSection(new FormSection(QStringLiteral("Invitation ready"),
        QStringLiteral("It expires in 24 hours. The recipient needs your approval before they can "
                       "open the vault.")));
    m_readySection->setObjectName(QStringLiteral("invitationReadySection"));
    const QPointer<VaultAccessView> self(this);
    // The provider is asked for the link when the button needs it, so it follows the current
    // invitation. The link uses the handedOver lifetime, unlike the verification codes and the
    // recovery key, which are copied as secrets.
    m_readySection->addRow(
        new CopyButton(QStringLiteral("Copy Invitation Link"), QStringLiteral("copyLinkButton"),
            m_services.pasteboard, m_services.clock, ClipboardLifetime::handedOver,
            [self] { return self ? self->invitationLink() : std::nullopt; }));
    QPushButton* share
        = ScreenRows::formButton(QStringLiteral("Share Invitation"), QStringLiteral("shareButton"));
    share->setIcon(symbolIcon(Symbol::mail));
    share->setToolTip(QStringLiteral("Send the link by e-mail"));
    m_readySection->addRow(share);
    connect(share, &QPushButton::clicked, this, &VaultAccessView::shareInvitation);
}

bool VaultAccessView::isWorking() const
{
    return m_actions->isBusy();
}

// Derives the link from the held invitation on each call instead of storing it, so resetting
// m_invitation is enough to withdraw it from the copy button, the share button and the section's
// visibility at once.
std::optional<QString> VaultAccessView::invitationLink() const
{
    if (!m_invitation) {
        return std::nullopt;
    }
    // refresh calls this while it is halfway through setting the widgets. An exception would leave
    // the screen partly updated, so a code that cannot be turned into a link counts as no link.
    try {
        return QString::fromStdString(url(VaultInvitationLink::invite, m_invitation->code()));
    } catch (...) {
        return std::nullopt;
    }
}

void VaultAccessView::showEvent(QShowEvent* event)
{
    NavigationPage::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored, and must not start another load. The isShown check likewise avoids a second start
    // while the screen already counts as shown.
    if (!event->spontaneous() && !m_appearance.isShown()) {
        m_appearance.appear({});
    }
}

void VaultAccessView::hideEvent(QHideEvent* event)
{
    NavigationPage::hideEvent(event);
    // Minimizing the window is a spontaneous hide, so it leaves the load that began on appearing
    // alone. Only a hide made within the application ends the appearance.
    if (!event->spontaneous()) {
        m_appearance.disappear();
    }
}

// Derives the visible and enabled state from the held data, the actions object and the vault,
// without changing any of them, so it can be called after any change and as often as needed. It
// does not touch the rows; a new membership goes through rebuildRows, which ends here.
void VaultAccessView::refresh()
{
    const bool working = m_actions->isBusy();
    m_form->content()->setEnabled(!working);
    m_refresh->setVisible(!working);
    m_toolbarProgress->setVisible(working);

    const bool loaded = m_access.has_value();
    m_inviteSection->setVisible(loaded);
    // Only the invitation to another account depends on this field. Text made of spaces alone
    // counts as empty and keeps the button disabled, while the button for the owner's other device
    // stays usable.
    m_create->setEnabled(
        !UnicodeText::trimWhitespaceAndNewlines(m_recipient->text().toStdString()).empty());
    m_readySection->setVisible(loaded && invitationLink().has_value());
    m_invitesSection->setVisible(loaded && !m_access->invites.empty());
    m_ownSection->setVisible(loaded);
    // Visibility follows the number of rows built, not the membership, because the membership also
    // lists the owner's own devices. The rows must therefore be rebuilt before this line runs.
    m_peopleSection->setVisible(loaded && m_peopleRows->count() > 0);
    // The flag is set by a revocation made on this screen and is not reset afterwards, so the
    // offer stays for as long as this view exists, provided the vault has a key to give.
    m_recoverySection->setVisible(loaded && m_recoveryChanged && m_vault.recoveryKey().has_value());
    // The loading row stands for the first load only. During a later one the old rows stay on
    // screen, and after a failed first load the error takes its place.
    m_loading->setVisible(!loaded && !m_actions->error());
    ScreenRows::setError(m_error, m_actions->error());
}

// Replaces the rows instead of updating them, so every row matches the membership just stored. The
// rows come before refresh because the people section is shown or hidden by its row count.
void VaultAccessView::rebuildRows()
{
    ScreenRows::clearRows(m_invitesRows);
    if (m_access) {
        for (const Invite& invite : m_access->invites) {
            QWidget* row = invitationRow(invite);
            m_invitesRows->addWidget(row);
            // A widget added to a parent that is already on screen starts hidden, so the row is
            // shown explicitly.
            row->show();
        }
        rebuildDeviceRows(m_access->devices);
    }
    refresh();
}

// Builds a row in one of two states. An invitation with a claim whose device ID yields a code
// shows that code and a review button; any other is shown as waiting. A claim without a code thus
// cannot be approved from here, since the owner would have nothing to compare. Cancelling is
// offered in both states.
QWidget* VaultAccessView::invitationRow(const Invite& invite)
{
    QVBoxLayout* column = nullptr;
    QWidget* row = listRow(column, QStringLiteral("invitationRow"));
    const bool ownerDevice = invite.role == ManagedInvitationRole::ownerDevice;
    const QString title = QStringLiteral("inviteTitle");
    column->addWidget(ownerDevice ? rowTitle(QStringLiteral("Your other device"), title, true)
                                  : nameTitle(invite.account, title));
    column->addWidget(
        secondaryLabel(RoleNames::of(invite.role), QStringLiteral("inviteRole"), 0.9));
    const std::optional<QString> code
        = invite.claim ? deviceCode(invite.claim->deviceId) : std::nullopt;
    if (code) {
        column->addWidget(codeLabel(*code, QStringLiteral("inviteCode"), m_services.pasteboard));
        QPushButton* review = ScreenRows::rowButton(QStringLiteral("Review Approval"), false);
        review->setObjectName(QStringLiteral("reviewApprovalButton"));
        column->addWidget(review);
        // The invite is captured by value, because a reload replaces the membership that the
        // reference passed to this method points into.
        connect(review, &QPushButton::clicked, this, [this, invite] { m_approval->set(invite); });
    } else {
        column->addWidget(
            secondaryLabel(QStringLiteral("Waiting for the recipient"), QStringLiteral("waiting")));
    }
    column->addWidget(
        secondaryLabel(expiryText(invite.expiresAt), QStringLiteral("inviteExpiry"), 0.8));
    QPushButton* cancelButton = ScreenRows::rowButton(QStringLiteral("Cancel Invitation"), true);
    cancelButton->setObjectName(QStringLiteral("cancelInvitationButton"));
    column->addWidget(cancelButton);
    connect(cancelButton, &QPushButton::clicked, this, [this, invite] { cancel(invite); });
    return row;
}

// Splits one device list into two sections. With own account A and the devices A/1, B/2 and B/3,
// the first section gets one row for A/1 and the second gets one row for B, summarising devices 2
// and 3. It relies on m_ownAccount and m_localDeviceID already belonging to the same load as the
// list.
void VaultAccessView::rebuildDeviceRows(const std::vector<Device>& all)
{
    ScreenRows::clearRows(m_ownRows);
    ScreenRows::clearRows(m_peopleRows);
    std::map<std::string, std::vector<Device>> others;
    for (const Device& device : all) {
        if (device.account != m_ownAccount) {
            others[device.account].push_back(device);
            continue;
        }
        QVBoxLayout* column = nullptr;
        QWidget* row = listRow(column, QStringLiteral("deviceRow"));
        const bool thisDevice = device.deviceId == m_localDeviceID;
        column->addWidget(
            rowTitle(thisDevice ? QStringLiteral("This device") : QStringLiteral("Owner device"),
                QStringLiteral("deviceTitle"), false));
        if (const std::optional<QString> code = deviceCode(device.deviceId)) {
            QLabel* shown = codeLabel(*code, QStringLiteral("deviceCode"), m_services.pasteboard);
            QFont font = shown->font();
            font.setPointSizeF(font.pointSizeF() * 0.8);
            shown->setFont(font);
            ScreenColours::makeSecondary(shown);
            column->addWidget(shown);
        }
        // The device in use gets no revoke button, so the owner cannot cut off the device they are
        // working on from this list.
        if (!thisDevice) {
            QPushButton* revokeButton
                = ScreenRows::rowButton(QStringLiteral("Revoke Device"), true);
            revokeButton->setObjectName(QStringLiteral("revokeDeviceButton"));
            column->addWidget(revokeButton);
            // The string in a target depends on its kind: here it is a device ID, and in the rows
            // for people below it is the account. The target is copied into the click handler, so
            // it does not depend on the list being iterated.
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
        QWidget* row = listRow(column, QStringLiteral("personRow"));
        QLabel* name = nameTitle(account, QStringLiteral("personAccount"));
        // An account ID is made selectable in the ordinary way, without the secret handling that
        // codeLabel installs for verification codes.
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(name);
        column->addWidget(secondaryLabel(accessSummary(theirs), QStringLiteral("personRoles")));
        QPushButton* revokeButton = ScreenRows::rowButton(QStringLiteral("Revoke Account"), true);
        revokeButton->setObjectName(QStringLiteral("revokeAccountButton"));
        column->addWidget(revokeButton);
        const ManagedRevocationTarget target { ManagedRevocationTarget::Kind::account, account };
        connect(revokeButton, &QPushButton::clicked, this,
            [this, target] { m_revocation->set(target); });
        m_peopleRows->addWidget(row);
        row->show();
    }
}

// Static, with guarded pointers passed by value, because the coroutine keeps its own copies of
// them across the wait while the view or the vault may be destroyed. If the load throws, nothing
// has been assigned yet, so the previous membership and rows stay as they were.
QCoro::Task<void> VaultAccessView::reloadAccess(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault)
{
    if (!vault) {
        throw OperationCancelled();
    }
    VaultManagedAccess::AccessList loaded = co_await vault->managedAccess().accessMembership();
    // The view may have gone during the wait, so it is checked again before anything is stored.
    // The vault is not used after this point and needs no second check.
    if (!self) {
        co_return;
    }
    // Both IDs and the membership come from one load and are stored together before the rows are
    // built, since rebuildDeviceRows compares each device with the two IDs.
    self->m_localDeviceID = std::move(loaded.deviceID);
    self->m_ownAccount = std::move(loaded.accountID);
    self->m_access = std::move(loaded.membership);
    self->rebuildRows();
}

QCoro::Task<void> VaultAccessView::appearTask(
    QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault, CancellationToken token)
{
    // Neither the busy flag nor a clearing of the error: only the outcome is shown.
    try {
        co_await reloadAccess(self, vault);
    } catch (...) {
        const std::optional<QString> message = failureMessage(std::current_exception());
        // The view is tested before it is used, as it may be gone by now. A failure without a
        // message, or one that arrives after the appearance was cancelled, is dropped. The token
        // affects the error alone: a load that succeeds late still updates a view that exists.
        if (self && message && !token.isCancelled()) {
            self->m_actions->setError(message);
        }
    }
}

// Shared by approving, revoking and cancelling, whose operations return nothing. Creating an
// invitation builds its own sequence, because its apply step needs the invitation that the
// operation returns. The vault is looked up through a guarded pointer when the operation starts,
// and one that has gone ends it as a cancellation.
void VaultAccessView::runThenReload(std::function<QCoro::Task<void>(AuthenticatorVault&)> operation,
    std::function<void()> apply, QWidget* revealed)
{
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    m_actions->run(ScreenActions::thenReload(
                       QPointer<QObject>(this),
                       [vault, operation] {
                           if (!vault) {
                               throw OperationCancelled();
                           }
                           return operation(*vault);
                       },
                       std::move(apply), [self, vault] { return reloadAccess(self, vault); }),
        {}, ScreenActions::revealing(revealed));
}

void VaultAccessView::createInvitation(ManagedInvitationRole role)
{
    // This check has to come before the reset below. Otherwise a request made during another
    // action would take away the link on screen before anything was started.
    if (m_actions->isBusy()) {
        return;
    }
    // The link on screen belongs to the invitation asked for before: were this one refused, it
    // would be taken for the new recipient's. It goes as soon as a new one is asked for.
    m_invitation.reset();
    // Hides the ready section right away, since the link has just become empty.
    refresh();
    const QPointer<VaultAccessView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // As typed: the vault model trims it, and ignores it for another own device.
    const std::string recipient = m_recipient->text().toStdString();
    m_actions->run(ScreenActions::thenReload<ManagedInvitation>(
                       QPointer<QObject>(this),
                       [vault, recipient, role] {
                           if (!vault) {
                               throw OperationCancelled();
                           }
                           return vault->managedAccess().createInvitation(recipient, role);
                       },
                       [this, role](ManagedInvitation created) {
                           m_invitation = std::move(created);
                           // The text is cleared only when it was used as the recipient. Inviting
                           // another own device leaves a half-typed account ID in place.
                           if (role != ManagedInvitationRole::ownerDevice) {
                               m_recipient->clear();
                           }
                           // Needed even though clearing the field can trigger a refresh of its
                           // own: for an own device the field is not touched, and the new link
                           // would otherwise not be shown by this step.
                           refresh();
                       },
                       [self, vault] { return reloadAccess(self, vault); }),
        {},
        ScreenActions::revealing(
            m_readySection, role == ManagedInvitationRole::ownerDevice ? nullptr : m_recipient));
}

void VaultAccessView::approve(const Invite& invite)
{
    runThenReload(
        [invite](
            AuthenticatorVault& vault) { return vault.managedAccess().approveInvitation(invite); },
        [this] {
            // The held invitation is dropped without comparing it with the approved one, so the
            // ready section disappears whichever invitation this was. Cancelling does the same.
            m_invitation.reset();
            refresh();
        });
}

void VaultAccessView::revoke(const ManagedRevocationTarget& target)
{
    runThenReload(
        [target](AuthenticatorVault& vault) { return vault.managedAccess().revokeAccess(target); },
        [this] {
            // Set in the apply step, not when the dialog is confirmed, so that the section
            // offering a new key does not appear on the mere request. That section is also the
            // widget passed on to be revealed.
            m_recoveryChanged = true;
            m_invitation.reset();
            refresh();
        },
        m_recoverySection);
}

void VaultAccessView::cancel(const Invite& invite)
{
    runThenReload(
        [invite](
            AuthenticatorVault& vault) { return vault.managedAccess().cancelInvitation(invite); },
        [this] {
            m_invitation.reset();
            refresh();
        });
}

void VaultAccessView::shareInvitation()
{
    // The link is derived again at the moment of the click, and without one no mail is started.
    if (const std::optional<QString> link = invitationLink()) {
        sendInvitationByMail(m_services.desktop, this, invitationTitle, *link);
    }
}

} // namespace tallykeep
