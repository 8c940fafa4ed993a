// CloudKitShareView: see the header. The widgets of the side are built once; refresh shows and
// fills them from the screen's fields and the vault's pending request, and the people rows are
// built again whenever the list is reloaded.
#include "cloudkit/CloudKitShareView.h"

#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "cloudkit/CloudKitShareCode.h"
#include "common/MailShare.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultInvitationLink.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

// Holds both ends of iCloud vault sharing in one screen, with the side chosen at construction: the
// owner reviews, approves and revokes, the recipient makes a request and opens the invitation. The
// owner's side draws from m_request, m_invitation and m_members; the recipient's side draws from
// the vault's pending request. Buttons go through run, which refuses work while the people load,
// and then through the action wrapper. Its changes, the vault's and those of the input field all
// lead to refresh, which redraws the side in use.
constexpr std::chrono::seconds codeLifetime { 120 };

// Turns any failure into no code, and both sides use that to decide visibility: the owner's whole
// review section, and the recipient's code, copy and clear rows.
template <class Request> std::optional<QString> verificationCodeOf(const Request& request)
{
    try {
        return QString::fromStdString(request.verificationCode());
    } catch (...) {
        return std::nullopt;
    }
}

QString roleName(ManagedVaultRole role)
{
    // Two names for the role: editor, and reader for anything else.
    return role == ManagedVaultRole::editor ? QStringLiteral("Editor") : QStringLiteral("Reader");
}

QPushButton* formButton(const QString& text, const QString& name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    // Inside a dialog a push button is auto-default, and Enter in the input field could then press
    // it.
    button->setAutoDefault(false);
    return button;
}

// An already completed task for actions that do all their work at once, since run takes only
// functions that return a task. When such an action throws, it does so before reaching this.
QCoro::Task<void> finished()
{
    co_return;
}

} // namespace

const QString CloudKitShareView::invitationTitle
    = QStringLiteral("Tallykeep iCloud vault invitation");

// Only the widgets of the chosen side are built, so code that touches them has to stay behind the
// m_owner test or in slots connected by that side's builder.
CloudKitShareView::CloudKitShareView(AuthenticatorVault& vault, VaultLibrary& library,
    const ScreenServices& services, bool owner, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_library(library)
    , m_services(services)
    , m_owner(owner)
    , m_appearance([this](CancellationToken token) {
        // Passes guarded pointers because the load can outlast the screen. Constructing the task
        // loads nothing; showEvent starts it.
        return loadMembers(QPointer<CloudKitShareView>(this),
            QPointer<AuthenticatorVault>(&m_vault), std::move(token));
    })
{
    setObjectName(QStringLiteral("shareScreen"));
    setWindowTitle(
        owner ? QStringLiteral("Share iCloud Vault") : QStringLiteral("Join an iCloud Vault"));
    m_actions = new ScreenActions(this, ScreenActions::BusyFlag::kept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    layout->addWidget(m_form);
    // Either builder sets m_input, each with its own prompt, so the connection to textChanged
    // further down has to follow this.
    if (owner) {
        buildOwnerSections(m_form);
    } else {
        buildRecipientSections(m_form);
    }
    m_progress
        = m_form->addWidget(ScreenRows::progressRow(QStringLiteral("Updating Vault Access")));
    m_progress->setObjectName(QStringLiteral("progressRow"));
    m_error = ScreenRows::errorLine();
    m_form->addWidget(m_error);

    // Made for both sides, but only the owner's member rows ever set a person in it.
    m_revoking = std::make_unique<BoundDialog<CloudKitShareMember>>(
        this, QStringLiteral("revokeDialog"),
        [](const CloudKitShareMember&) {
            return BoundDialog<CloudKitShareMember>::Content { QStringLiteral(
                                                                   "Revoke iCloud access?"),
                QStringLiteral("This person\u2019s devices will lose access to future vault "
                               "updates."),
                QStringLiteral("Revoke Access"), true };
        },
        [this](const CloudKitShareMember& member) { revoke(member); }, [] {});

    connect(m_input, &QLineEdit::textChanged, this, &CloudKitShareView::inputChanged);
    // The busy state and the error live in the action wrapper, so its signal is what brings them
    // onto the screen.
    connect(m_actions, &ScreenActions::changed, this, &CloudKitShareView::refresh);
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &CloudKitShareView::refresh);
    // The builders leave visibility alone for the most part; this first call hides what does not
    // apply yet.
    refresh();
}

CloudKitShareView::~CloudKitShareView() = default;

// Loading the people is no action of the wrapper and has its own flag, so the screen counts as
// working when either is under way.
bool CloudKitShareView::isWorking() const
{
    return m_loading || m_actions->isBusy();
}

// Gives nothing both without a ticket and when the ticket cannot be encoded. refreshOwner hides
// the invitation section in either case, so its buttons are offered only with a link to hand out.
std::optional<QString> CloudKitShareView::invitationLink() const
{
    if (!m_invitation) {
        return std::nullopt;
    }
    try {
        const std::string code
            = CloudKitShareCode::encode(*m_invitation, CloudKitShareCode::ticketPrefix);
        return QString::fromStdString(url(VaultInvitationLink::iCloudInvite, code));
    } catch (...) {
        return std::nullopt;
    }
}

void CloudKitShareView::showEvent(QShowEvent* event)
{
    NavigationPage::showEvent(event);
    // Only the owner's side lists people; a window coming back from being minimised is no new
    // showing of the screen.
    if (m_owner && !event->spontaneous() && !m_appearance.isShown()) {
        m_appearance.appear({});
    }
}

void CloudKitShareView::hideEvent(QHideEvent* event)
{
    NavigationPage::hideEvent(event);
    // Being minimised is a spontaneous hide and does not end the appearance, which matches the
    // test in showEvent.
    if (!event->spontaneous()) {
        m_appearance.disappear();
    }
}

// Adds the sections in the order the owner works through them: paste, review, invitation, people.
// The review and invitation sections are held in fields because refreshOwner shows and hides them
// whole.
void CloudKitShareView::buildOwnerSections(Form* form)
{
    auto* requestSection = form->addSection(new FormSection(
        {}, QStringLiteral("Ask the recipient to copy their request from Join an iCloud Vault.")));
    m_input = ScreenRows::secureField(QStringLiteral("Request code"));
    m_input->setObjectName(QStringLiteral("input"));
    requestSection->addRow(m_input);
    m_review = formButton(QStringLiteral("Review Request"), QStringLiteral("reviewButton"));
    requestSection->addRow(m_review);

    m_reviewSection = form->addSection(new FormSection({},
        QStringLiteral("Compare the verification code with the recipient. Readers can use codes. "
                       "Editors can also add and remove them.")));
    m_reviewSection->setObjectName(QStringLiteral("reviewSection"));
    m_account = m_reviewSection->addValueRow(QStringLiteral("Account")).value;
    m_account->setObjectName(QStringLiteral("accountValue"));
    m_reviewCode = m_reviewSection->addValueRow(QStringLiteral("Verification Code")).value;
    m_reviewCode->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_reviewCode);
    // The two Access rows exclude each other: refreshOwner shows the fixed one for an existing
    // member and the picker otherwise.
    const FormSection::ValueRow fixed = m_reviewSection->addValueRow(QStringLiteral("Access"));
    m_fixedRoleRow = fixed.row;
    m_fixedRole = fixed.value;
    m_fixedRole->setObjectName(QStringLiteral("fixedRole"));
    m_rolePicker = new QComboBox;
    m_rolePicker->setObjectName(QStringLiteral("rolePicker"));
    // Each item carries its role as an integer for approve to cast back. Reader is added first and
    // is therefore selected until the owner picks another.
    m_rolePicker->addItem(QStringLiteral("Reader"), static_cast<int>(ManagedVaultRole::reader));
    m_rolePicker->addItem(QStringLiteral("Editor"), static_cast<int>(ManagedVaultRole::editor));
    m_rolePickerRow = m_reviewSection->addLabelledRow(QStringLiteral("Access"), m_rolePicker);
    auto* approveButton
        = formButton(QStringLiteral("Codes Match, Approve"), QStringLiteral("approveButton"));
    m_reviewSection->addRow(approveButton);

    m_invitationSection = form->addSection(new FormSection(
        {}, QStringLiteral("Send this invitation back to the device that requested access.")));
    m_invitationSection->setObjectName(QStringLiteral("invitationSection"));
    auto* copy
        = formButton(QStringLiteral("Copy Invitation Link"), QStringLiteral("copyLinkButton"));
    copy->setIcon(symbolIcon(Symbol::copy));
    m_invitationSection->addRow(copy);
    auto* share = formButton(QStringLiteral("Share Invitation"), QStringLiteral("shareButton"));
    share->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
    share->setToolTip(QStringLiteral("Send the link by e-mail"));
    m_invitationSection->addRow(share);

    m_peopleSection = form->addSection(new FormSection(QStringLiteral("People With Access")));
    m_peopleSection->setObjectName(QStringLiteral("peopleSection"));
    m_noPeople = new QLabel(QStringLiteral("No people added yet"));
    m_noPeople->setObjectName(QStringLiteral("noPeople"));
    m_noPeople->setForegroundRole(QPalette::PlaceholderText);
    m_peopleSection->addRow(m_noPeople);
    // Member rows get a container of their own, so that rebuilding them cannot remove the
    // placeholder label above.
    m_peopleRows = new QWidget;
    m_peopleLayout = new QVBoxLayout(m_peopleRows);
    m_peopleLayout->setContentsMargins(0, 0, 0, 0);
    m_peopleSection->addRow(m_peopleRows);

    connect(m_review, &QPushButton::clicked, this, &CloudKitShareView::review);
    connect(approveButton, &QPushButton::clicked, this, &CloudKitShareView::approve);
    connect(copy, &QPushButton::clicked, this, &CloudKitShareView::copyInvitation);
    connect(share, &QPushButton::clicked, this, &CloudKitShareView::shareInvitation);
    rebuildPeople();
}

// The rows for the code, copying and clearing are created up front and kept in fields;
// refreshRecipient shows them once a request has a code.
void CloudKitShareView::buildRecipientSections(Form* form)
{
    auto* requestSection = form->addSection(new FormSection({},
        QStringLiteral("Send the request to the vault owner and compare the verification code. "
                       "The request expires after 15 minutes.")));
    m_requestButton = formButton(QStringLiteral("Create Request"), QStringLiteral("requestButton"));
    requestSection->addRow(m_requestButton);
    const FormSection::ValueRow code
        = requestSection->addValueRow(QStringLiteral("Verification Code"));
    m_requestCodeRow = code.row;
    m_requestCodeRow->setObjectName(QStringLiteral("verificationCodeRow"));
    m_requestCode = code.value;
    m_requestCode->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_requestCode);
    m_copyRequest = formButton(QStringLiteral("Copy Request"), QStringLiteral("copyRequestButton"));
    m_copyRequest->setIcon(symbolIcon(Symbol::copy));
    requestSection->addRow(m_copyRequest);
    m_clearRequest = ScreenRows::rowButton(QStringLiteral("Clear Request"), true);
    m_clearRequest->setObjectName(QStringLiteral("clearRequestButton"));
    requestSection->addRow(m_clearRequest);

    // Stays hidden until the vault has a pending request, because an invitation answers one.
    m_openSection = form->addSection(new FormSection(QStringLiteral("Invitation")));
    m_openSection->setObjectName(QStringLiteral("openSection"));
    m_input = ScreenRows::secureField(QStringLiteral("Invitation link or code"));
    m_input->setObjectName(QStringLiteral("input"));
    m_openSection->addRow(m_input);
    m_open = formButton(QStringLiteral("Open Shared Vault"), QStringLiteral("openButton"));
    m_openSection->addRow(m_open);

    connect(m_requestButton, &QPushButton::clicked, this, &CloudKitShareView::createRequest);
    connect(m_copyRequest, &QPushButton::clicked, this, &CloudKitShareView::copyRequest);
    connect(m_clearRequest, &QPushButton::clicked, this, &CloudKitShareView::clearRequest);
    connect(m_open, &QPushButton::clicked, this, &CloudKitShareView::openSharedVault);
}

// The single place where the screen is drawn. It only reads state, so it can be called after any
// change and as often as needed.
void CloudKitShareView::refresh()
{
    const bool working = isWorking();
    // Disabling the content blocks the buttons during work; run and the wrapper still guard
    // against an action started some other way.
    m_form->content()->setEnabled(!working);
    m_progress->setVisible(working);
    ScreenRows::setError(m_error, m_actions->error());
    if (m_owner) {
        refreshOwner();
    } else {
        refreshRecipient();
    }
}

// Assumes the people rows are current and only toggles the placeholder; a changed list needs
// rebuildPeople too.
void CloudKitShareView::refreshOwner()
{
    m_review->setEnabled(!m_input->text().isEmpty());
    // No code means no review section, even with a request set, as the owner would have nothing to
    // compare.
    const std::optional<QString> code = m_request ? verificationCodeOf(*m_request) : std::nullopt;
    m_reviewSection->setVisible(code.has_value());
    if (code) {
        m_account->setText(QString::fromStdString(m_request->appAccount));
        m_reviewCode->setText(*code);
        // Depends on the list as it is now, so the same request can change from the picker to a
        // fixed role after a reload.
        const std::optional<CloudKitShareMember> existing = existingMember(*m_request);
        m_fixedRoleRow->setVisible(existing.has_value());
        m_rolePickerRow->setVisible(!existing);
        if (existing) {
            m_fixedRole->setText(roleName(existing->role));
        }
    }
    m_invitationSection->setVisible(invitationLink().has_value());
    m_noPeople->setVisible(m_members.empty());
}

// Reads the pending request from the vault at each call. That is why creating or clearing one
// needs no refresh of its own: the localChanged connection brings the screen here.
void CloudKitShareView::refreshRecipient()
{
    const std::optional<CloudKitShareRequest>& pending = m_vault.local().pendingCloudKitShare;
    m_requestButton->setText(
        pending ? QStringLiteral("Replace Request") : QStringLiteral("Create Request"));
    // Take a pending request whose code throws: the button reads Replace Request and the
    // invitation section shows, while the code, copy and clear rows stay hidden.
    const std::optional<QString> code = pending ? verificationCodeOf(*pending) : std::nullopt;
    m_requestCode->setText(code.value_or(QString()));
    m_requestCodeRow->setVisible(code.has_value());
    m_copyRequest->setVisible(code.has_value());
    m_clearRequest->setVisible(code.has_value());
    m_openSection->setVisible(pending.has_value());
    m_open->setEnabled(!m_input->text().isEmpty());
}

// Builds the rows anew from m_members and must follow each assignment to that list. The first call
// comes from buildOwnerSections with the list still empty, which leaves just the placeholder.
void CloudKitShareView::rebuildPeople()
{
    // Ends when takeAt returns null, that is, when the layout has no items left.
    while (QLayoutItem* item = m_peopleLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Out of the screen at once: a row may be the sender of the click being handled.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // The item taken out belongs to the caller, and it does not own the row, so each is
        // disposed of separately.
        delete item;
    }
    for (const CloudKitShareMember& member : m_members) {
        auto* row = new QWidget(m_peopleRows);
        row->setObjectName(QStringLiteral("memberRow"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* account = new QLabel(QString::fromStdString(member.appAccount), row);
        account->setObjectName(QStringLiteral("memberAccount"));
        // The account name comes from another person; without this the label would guess the
        // format and could render markup in it.
        account->setTextFormat(Qt::PlainText);
        column->addWidget(account);
        auto* role = new QLabel(roleName(member.role), row);
        role->setObjectName(QStringLiteral("memberRole"));
        role->setForegroundRole(QPalette::PlaceholderText);
        QFont smaller = role->font();
        // Scales the label's own font, for example from 10 to 9 points.
        smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
        role->setFont(smaller);
        column->addWidget(role);
        auto* revoke = ScreenRows::rowButton(QStringLiteral("Revoke Access"), true, row);
        revoke->setObjectName(QStringLiteral("revokeButton"));
        column->addWidget(revoke, 0, Qt::AlignLeft);
        // Captures a copy of the member, because the list the loop refers to may be replaced
        // before the click. The click only opens the question; the dialog's confirmation calls
        // revoke.
        connect(revoke, &QPushButton::clicked, this, [this, member] { m_revoking->set(member); });
        m_peopleLayout->addWidget(row);
        // Needed when the screen is already visible, as a child added then does not appear by
        // itself.
        row->show();
    }
    m_noPeople->setVisible(m_members.empty());
}

// Also runs when approveTask clears the field. With a fresh invitation set, the empty text drops
// only m_request; the next character typed then drops the invitation as well.
void CloudKitShareView::inputChanged(const QString& text)
{
    if (m_owner) {
        // Emptying the field keeps the invitation shown; new text belongs to another request.
        m_request.reset();
        if (!text.isEmpty()) {
            m_invitation.reset();
        }
    }
    // Needed on the recipient's side too, where the text decides whether the open button is
    // enabled.
    refresh();
}

void CloudKitShareView::run(const std::function<QCoro::Task<void>()>& action)
{
    // The wrapper does not know about a load, so it has to be turned away here. The action is
    // dropped, not queued.
    if (m_loading) {
        return;
    }
    m_actions->run(action);
}

// Compares both accounts. If A is listed with app account x, a request from A with x returns that
// member and one from A with y returns nothing. Callers get a copy, which stays valid when the
// list is replaced.
std::optional<CloudKitShareMember> CloudKitShareView::existingMember(
    const CloudKitShareRequest& request) const
{
    for (const CloudKitShareMember& member : m_members) {
        if (member.iCloudAccount == request.iCloudAccount
            && member.appAccount == request.appAccount) {
            return member;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> CloudKitShareView::loadMembers(
    QPointer<CloudKitShareView> self, QPointer<AuthenticatorVault> vault, CancellationToken token)
{
    if (!self || !vault) {
        co_return;
    }
    self->m_loading = true;
    // Draws the disabled form and the progress row before the wait begins.
    self->refresh();
    std::optional<QString> failure;
    std::optional<std::vector<CloudKitShareMember>> loaded;
    try {
        loaded = co_await vault->cloudKitSharing().cloudKitShareMembers();
    } catch (...) {
        // The message is made inside the handler, where the exception is current; after the try
        // block either this or the list is set.
        failure = failureMessage(std::current_exception());
    }
    // The screen may have been destroyed during the wait, and then there is no flag left to reset.
    if (!self) {
        co_return;
    }
    // Reset for a cancelled load as well, otherwise the form would stay disabled.
    self->m_loading = false;
    // The result of a cancelled load is discarded, whether it is a list or an error. A successful
    // load leaves the error line alone.
    if (!token.isCancelled()) {
        if (loaded) {
            self->m_members = std::move(*loaded);
            self->rebuildPeople();
        } else if (failure) {
            self->m_actions->setError(failure);
        }
    }
    self->refresh();
}

// Does its work before returning the finished task, so a throw leaves the lambda directly and
// m_request keeps its earlier value. The text is read from the field beforehand.
void CloudKitShareView::review()
{
    const QPointer<CloudKitShareView> self(this);
    const std::string text = m_input->text().toStdString();
    run([self, text] {
        CloudKitShareRequest decoded = CloudKitShareCode::decode<CloudKitShareRequest>(
            text, CloudKitShareCode::shareRequestPrefix);
        decoded.validate();
        if (self) {
            // An iCloud account that already has access is not reviewed for another app account.
            for (const CloudKitShareMember& member : self->m_members) {
                // The first entry with the same iCloud account decides. With A listed under x, a
                // request from A and y throws invalidRecipient, A and x goes on to be reviewed
                // with its present role, and an unlisted B passes.
                if (member.iCloudAccount == decoded.iCloudAccount) {
                    if (member.appAccount != decoded.appAccount) {
                        throw VaultError(VaultError::Case::invalidRecipient);
                    }
                    break;
                }
            }
            self->m_request = std::move(decoded);
            self->refresh();
        }
        return finished();
    });
}

void CloudKitShareView::approve()
{
    if (!m_request) {
        return;
    }
    const std::optional<CloudKitShareMember> existing = existingMember(*m_request);
    // An existing member is approved again with the role they have; only a new person gets the one
    // in the picker.
    const ManagedVaultRole role = existing
        ? existing->role
        : static_cast<ManagedVaultRole>(m_rolePicker->currentData().toInt());
    const QPointer<CloudKitShareView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // Copied because typing in the field resets m_request, while the approval must go on with the
    // request the owner confirmed.
    const CloudKitShareRequest request = *m_request;
    run([self, vault, request, role] { return approveTask(self, vault, request, role); });
}

QCoro::Task<void> CloudKitShareView::approveTask(QPointer<CloudKitShareView> self,
    QPointer<AuthenticatorVault> vault, CloudKitShareRequest request, ManagedVaultRole role)
{
    // Nothing has been done yet, so a vanished vault cancels the action. Further down the approval
    // has been made and the task just ends.
    if (!vault) {
        throw OperationCancelled();
    }
    CloudKitShareTicket ticket
        = co_await vault->cloudKitSharing().approveCloudKitShare(std::move(request), role);
    if (!self || !vault) {
        co_return;
    }
    // Set before the field is cleared: the clearing calls inputChanged, which keeps an invitation
    // when the text is empty, so the new one survives.
    self->m_invitation = std::move(ticket);
    self->m_input->clear();
    self->m_request.reset();
    self->refresh();
    // Loaded after the invitation is on screen. A failure here is thrown to the action and leaves
    // the previous people listed, without costing the link.
    std::vector<CloudKitShareMember> members
        = co_await vault->cloudKitSharing().cloudKitShareMembers();
    if (self) {
        self->m_members = std::move(members);
        self->rebuildPeople();
        self->refresh();
    }
}

void CloudKitShareView::copyInvitation()
{
    if (const std::optional<QString> link = invitationLink()) {
        // Handed over with the two minutes of codeLifetime, the same as a copied request.
        m_services.pasteboard.copySecret(*link, codeLifetime);
    }
}

void CloudKitShareView::shareInvitation()
{
    if (const std::optional<QString> link = invitationLink()) {
        MailShare::send(invitationTitle, *link);
    }
}

// Reached from the dialog's confirmation. The member is copied into the lambda, so the task does
// not rely on what the dialog or the list still holds.
void CloudKitShareView::revoke(const CloudKitShareMember& member)
{
    const QPointer<CloudKitShareView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    run([self, vault, member] { return revokeTask(self, vault, member); });
}

QCoro::Task<void> CloudKitShareView::revokeTask(QPointer<CloudKitShareView> self,
    QPointer<AuthenticatorVault> vault, CloudKitShareMember member)
{
    if (!vault) {
        throw OperationCancelled();
    }
    co_await vault->cloudKitSharing().revokeCloudKitShare(std::move(member));
    // Checked again after the wait: the screen is about to be changed and the vault asked once
    // more.
    if (!self || !vault) {
        co_return;
    }
    // Drops the shown invitation whoever it was for, as no comparison with the revoked member is
    // made.
    self->m_invitation.reset();
    self->refresh();
    std::vector<CloudKitShareMember> members
        = co_await vault->cloudKitSharing().cloudKitShareMembers();
    if (self) {
        self->m_members = std::move(members);
        self->rebuildPeople();
        self->refresh();
    }
}

// Serves for a first request and for replacing one. It hands the vault's own task to run and keeps
// no pointer to the screen, since the outcome is drawn from the vault.
void CloudKitShareView::createRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    run([vault] {
        if (!vault) {
            throw OperationCancelled();
        }
        return vault->cloudKitSharing().requestCloudKitShare();
    });
}

void CloudKitShareView::copyRequest()
{
    // A copy, so the encoding below does not depend on the vault's pending request staying the
    // same.
    const std::optional<CloudKitShareRequest> drawn = m_vault.local().pendingCloudKitShare;
    if (!drawn) {
        return;
    }
    // The lambda takes the pasteboard itself and so has no need of the screen.
    SecretPasteboard* pasteboard = &m_services.pasteboard;
    run([drawn, pasteboard] {
        const std::string code
            = CloudKitShareCode::encode(*drawn, CloudKitShareCode::shareRequestPrefix);
        pasteboard->copySecret(QString::fromStdString(code), codeLifetime);
        return finished();
    });
}

void CloudKitShareView::clearRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // With the vault gone there is no request left to discard, so this ends normally instead of
    // cancelling.
    run([vault] {
        if (vault) {
            vault->cloudKitSharing().discardCloudKitShareRequest();
        }
        return finished();
    });
}

// Takes the field's text now and passes it on by value, leaving the task independent of the input
// widget.
void CloudKitShareView::openSharedVault()
{
    const QPointer<CloudKitShareView> self(this);
    const QPointer<VaultLibrary> library(&m_library);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    const std::string input = m_input->text().toStdString();
    run([self, library, vault, input] { return openTask(self, library, vault, input); });
}

QCoro::Task<void> CloudKitShareView::openTask(QPointer<CloudKitShareView> self,
    QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string input)
{
    // Parsing comes ahead of everything else, so text that is no ticket fails without the library
    // being involved.
    CloudKitShareTicket ticket = CloudKitShareTicket::parse(input);
    if (!library || !vault) {
        throw OperationCancelled();
    }
    // The library does the joining and is given this vault to join with; an exception from it
    // skips the closing below, so the screen stays open.
    co_await library->acceptCloudKitShare(std::move(ticket), vault.data());
    if (self) {
        // Null when the screen is not in a navigation stack, and then there is nothing to go back
        // to.
        if (NavigationStack* stack = self->navigationStack()) {
            stack->pop();
        }
    }
}

} // namespace tallykeep
