// CloudKitShareOwnerView: see the header. The people rows are built again whenever the list is
// loaded; everything else is built once and shown as the screen's fields say.
#include "cloudkit/CloudKitShareOwnerView.h"

#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "cloudkit/CloudKitApprovalSections.h"
#include "cloudkit/CloudKitShareCode.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/DesktopLinks.h"
#include "kit/FormSection.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "kit/WrappingLabel.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultInvitationLink.h"

namespace tallykeep {
namespace {

// Takes a recipient's pasted share request through review and approval to an invitation link, and
// lists and revokes the people who have access. Three fields carry the state: review fills
// m_request, approval trades it for m_invitation, and m_members is the list that both the
// duplicate check and the role choice go by. Slots start work through the screen's actions; what
// has to wait runs in static coroutines that hold guarded pointers and check them again after
// waiting. Each change of state ends in refresh, while the people rows need rebuildPeople as well.
QString roleName(ManagedVaultRole role)
{
    // Whatever is not editor is shown as the reader, so a further role would need its own case
    // here.
    return role == ManagedVaultRole::editor ? QStringLiteral("Editor") : QStringLiteral("Reader");
}

} // namespace

const QString CloudKitShareOwnerView::invitationTitle
    = QStringLiteral("Tallykeep iCloud vault invitation");

CloudKitShareOwnerView::CloudKitShareOwnerView(
    AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent)
    : CloudKitScreen(vault, services, QStringLiteral("shareScreen"),
        QStringLiteral("Share iCloud Vault"), parent)
    , m_appearance([this](CancellationToken token) {
        // The coroutine may still be waiting when the screen is gone, so it gets guarded pointers
        // instead of using this.
        return loadMembers(QPointer<CloudKitShareOwnerView>(this),
            QPointer<AuthenticatorVault>(&m_vault), std::move(token));
    })
{
    CloudKitApprovalSections::Texts texts;
    texts.pasteFooter
        = QStringLiteral("Ask the recipient to copy their request from Join an iCloud Vault.");
    texts.reviewFooter = QStringLiteral("Compare the verification code with the recipient. "
                                        "Readers can use codes. Editors can also add and remove "
                                        "them.");
    texts.handBackFooter
        = QStringLiteral("Send this invitation back to the device that requested access.");
    texts.fieldName = QStringLiteral("input");
    // Both callbacks fill the review section with this screen's own rows and set m_account and the
    // role widgets. refreshSections uses those without a null check, so they must be set before
    // finishForm draws.
    m_sections = new CloudKitApprovalSections(
        *form(), m_services.pasteboard, texts,
        [this](FormSection& review) {
            m_account = review.addValueRow(QStringLiteral("Account")).value;
            m_account->setObjectName(QStringLiteral("accountValue"));
        },
        [this](FormSection& review) { buildReviewDetails(review); }, this);

    FormSection& handBack = m_sections->handBack();
    handBack.setObjectName(QStringLiteral("invitationSection"));
    auto* copy = ScreenRows::formButton(
        QStringLiteral("Copy Invitation Link"), QStringLiteral("copyLinkButton"));
    copy->setIcon(symbolIcon(Symbol::copy));
    handBack.addRow(copy);
    auto* share
        = ScreenRows::formButton(QStringLiteral("Share Invitation"), QStringLiteral("shareButton"));
    share->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
    share->setToolTip(QStringLiteral("Send the link by e-mail"));
    handBack.addRow(share);
    buildPeople();

    // A click on a row's button only puts that member into this dialog; revoke runs from the
    // confirmation.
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

    connect(m_sections, &CloudKitApprovalSections::reviewRequested, this,
        &CloudKitShareOwnerView::review);
    connect(m_sections, &CloudKitApprovalSections::approveRequested, this,
        &CloudKitShareOwnerView::approve);
    // Withdrawing the review drops the request alone. An invitation already made has its own
    // signal below, so the two can end independently.
    connect(m_sections, &CloudKitApprovalSections::reviewWithdrawn, this, [this] {
        m_request.reset();
        refresh();
    });
    connect(m_sections, &CloudKitApprovalSections::answerWithdrawn, this, [this] {
        m_invitation.reset();
        refresh();
    });
    connect(copy, &QPushButton::clicked, this, &CloudKitShareOwnerView::copyInvitation);
    connect(share, &QPushButton::clicked, this, &CloudKitShareOwnerView::shareInvitation);
    // Has to stay last: it draws the screen through refreshSections, which reads the widgets built
    // above, and it puts the progress row and error line beneath the sections added so far.
    finishForm(QStringLiteral("Updating Vault Access"));
}

CloudKitShareOwnerView::~CloudKitShareOwnerView() = default;

// Builds two rows with the same label, of which refreshSections shows one: the fixed role for
// somebody who already has access, the picker for somebody new.
void CloudKitShareOwnerView::buildReviewDetails(FormSection& review)
{
    const FormSection::ValueRow fixed = review.addValueRow(QStringLiteral("Access"));
    m_fixedRoleRow = fixed.row;
    m_fixedRole = fixed.value;
    m_fixedRole->setObjectName(QStringLiteral("fixedRole"));
    m_rolePicker = new QComboBox;
    m_rolePicker->setObjectName(QStringLiteral("rolePicker"));
    // The role travels as the item's integer data, which approve casts back. The first item added
    // becomes the current one, so an untouched picker means reader.
    m_rolePicker->addItem(
        roleName(ManagedVaultRole::reader), static_cast<int>(ManagedVaultRole::reader));
    m_rolePicker->addItem(
        roleName(ManagedVaultRole::editor), static_cast<int>(ManagedVaultRole::editor));
    m_rolePickerRow = review.addLabelledRow(QStringLiteral("Access"), m_rolePicker);
}

// The placeholder and the member rows sit in separate rows of the section, so rebuildPeople can
// empty m_peopleLayout without touching the placeholder.
void CloudKitShareOwnerView::buildPeople()
{
    auto* people = form()->addSection(new FormSection(QStringLiteral("People With Access")));
    people->setObjectName(QStringLiteral("peopleSection"));
    m_noPeople = ScreenRows::secondaryText(QStringLiteral("No people added yet"));
    m_noPeople->setObjectName(QStringLiteral("noPeople"));
    people->addRow(m_noPeople);
    m_peopleRows = new QWidget;
    m_peopleLayout = new QVBoxLayout(m_peopleRows);
    m_peopleLayout->setContentsMargins(0, 0, 0, 0);
    people->addRow(m_peopleRows);
}

// The link is encoded from the ticket on each call and not stored. A ticket that fails to encode
// counts as no invitation, and the drawing, copying and mailing all ask here, so they agree on
// whether there is one.
std::optional<QString> CloudKitShareOwnerView::invitationLink() const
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

void CloudKitShareOwnerView::showEvent(QShowEvent* event)
{
    CloudKitScreen::showEvent(event);
    // A window coming back from being minimised is no new showing of the screen.
    if (!event->spontaneous() && !m_appearance.isShown()) {
        m_appearance.appear({});
    }
}

void CloudKitShareOwnerView::hideEvent(QHideEvent* event)
{
    CloudKitScreen::hideEvent(event);
    // Minimising the window sends a spontaneous hide, which leaves the appearance and a running
    // load alone.
    if (!event->spontaneous()) {
        m_appearance.disappear();
    }
}

void CloudKitShareOwnerView::refreshSections()
{
    // A request whose code cannot be computed is drawn like no request, since there would be
    // nothing to compare with the recipient.
    const std::optional<QString> code = m_request ? verificationCodeOf(*m_request) : std::nullopt;
    m_sections->show(code, invitationLink().has_value());
    if (code) {
        // Accounts come from the other person: a bidirectional control in one reorders nothing
        // around it.
        m_account->setName(QString::fromStdString(m_request->appAccount));
        // Looked up again at each redraw: when a reload brings in the person under review, the
        // picker gives way to the role they already hold.
        const std::optional<CloudKitShareMember> existing = existingMember(*m_request);
        m_fixedRoleRow->setVisible(existing.has_value());
        m_rolePickerRow->setVisible(!existing);
        if (existing) {
            m_fixedRole->setText(roleName(existing->role));
        }
    }
    m_noPeople->setVisible(m_members.empty());
}

// Replaces every row from m_members; call it after each change of that list, because refresh alone
// only updates the placeholder.
void CloudKitShareOwnerView::rebuildPeople()
{
    // takeAt returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_peopleLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Out of the screen at once: a row may be the sender of the click being handled.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget, hence
        // the separate deleteLater above.
        delete item;
    }
    for (const CloudKitShareMember& member : m_members) {
        auto* row = new QWidget(m_peopleRows);
        row->setObjectName(QStringLiteral("memberRow"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* account = new WrappingLabel(row);
        account->setObjectName(QStringLiteral("memberAccount"));
        account->setName(QString::fromStdString(member.appAccount));
        column->addWidget(account);
        QLabel* role = ScreenRows::secondaryText(roleName(member.role), row);
        role->setObjectName(QStringLiteral("memberRole"));
        QFont smaller = role->font();
        // Nine tenths of the label's own size: 10 points become 9.
        smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
        role->setFont(smaller);
        column->addWidget(role);
        auto* revoke = ScreenRows::rowButton(QStringLiteral("Revoke Access"), true, row);
        revoke->setObjectName(QStringLiteral("revokeButton"));
        column->addWidget(revoke, 0, Qt::AlignLeft);
        // The member is captured by value, since m_members may be replaced while this button still
        // exists.
        connect(revoke, &QPushButton::clicked, this, [this, member] { m_revoking->set(member); });
        m_peopleLayout->addWidget(row);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
    }
    m_noPeople->setVisible(m_members.empty());
}

// Both accounts must match. With a member of iCloud account A and app account x, a request from A
// and x finds it, while A and y finds none; review turns that second request away. The result is a
// copy, so it outlasts a reload of the list.
std::optional<CloudKitShareMember> CloudKitShareOwnerView::existingMember(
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

QCoro::Task<void> CloudKitShareOwnerView::loadMembers(QPointer<CloudKitShareOwnerView> self,
    QPointer<AuthenticatorVault> vault, CancellationToken token)
{
    // Nothing has been started at this point, so leaving early needs no endLoading.
    if (!self || !vault) {
        co_return;
    }
    // While the people load, a review, approval or revocation would work on the list as it was:
    // the actions refuse to start, as the disabled form shows, and say why.
    const int load = self->actions().startLoading(
        QStringLiteral("The people with access are still loading. Try again once they have."));
    // After the try block one of these two is set: the list, or the text of what went wrong, taken
    // inside the handler while the exception is still current.
    std::optional<QString> failure;
    std::optional<std::vector<CloudKitShareMember>> loaded;
    try {
        loaded = co_await vault->cloudKitSharing().cloudKitShareMembers();
    } catch (...) {
        failure = failureMessage(std::current_exception());
    }
    // A load that ends while a newer one runs (the screen shown again meanwhile) decides nothing:
    // the newer one holds the actions back until it ends.
    if (!self || !self->actions().endLoading(load)) {
        co_return;
    }
    // A cancelled load neither replaces the list nor reports its failure, yet the refresh below
    // still runs because loading has ended.
    if (!token.isCancelled()) {
        if (loaded) {
            self->m_members = std::move(*loaded);
            self->rebuildPeople();
        } else if (failure) {
            // The previous error stays unless the load has one of its own.
            self->actions().setError(failure);
        }
    }
    self->refresh();
}

// Decodes and checks the pasted text in one go, without waiting. m_request is assigned last, so
// anything that throws before that leaves the earlier review in place.
void CloudKitShareOwnerView::review()
{
    const std::string text = m_sections->pasted().toStdString();
    actions().runNow(
        [this, text] {
            CloudKitShareRequest decoded = CloudKitShareCode::decode<CloudKitShareRequest>(
                text, CloudKitShareCode::shareRequestPrefix);
            decoded.validate();
            // An iCloud account that already has access is not reviewed for another app account.
            for (const CloudKitShareMember& member : m_members) {
                // Say A already has access with app account x. A request from A with x passes and
                // can be approved again, A with y throws invalidRecipient, and B with x passes as
                // a new person.
                if (member.iCloudAccount == decoded.iCloudAccount) {
                    if (member.appAccount != decoded.appAccount) {
                        throw VaultError(VaultError::Case::invalidRecipient);
                    }
                    break;
                }
            }
            m_request = std::move(decoded);
            refresh();
        },
        {}, ScreenActions::revealing(&m_sections->review(), m_sections->field()));
}

void CloudKitShareOwnerView::approve()
{
    if (!m_request) {
        return;
    }
    const std::optional<CloudKitShareMember> existing = existingMember(*m_request);
    // Somebody on the list keeps their present role; the picker, hidden in that case, is not
    // consulted.
    const ManagedVaultRole role = existing
        ? existing->role
        : static_cast<ManagedVaultRole>(m_rolePicker->currentData().toInt());
    const QPointer<CloudKitShareOwnerView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    const CloudKitShareRequest request = *m_request;
    // The lambda is no coroutine itself: it calls a static one whose parameters are copied into
    // its own frame, so the task does not depend on the lambda or on m_request staying as they
    // are.
    actions().run([self, vault, request, role] { return approveTask(self, vault, request, role); },
        {}, ScreenActions::revealing(&m_sections->handBack()));
}

QCoro::Task<void> CloudKitShareOwnerView::approveTask(QPointer<CloudKitShareOwnerView> self,
    QPointer<AuthenticatorVault> vault, CloudKitShareRequest request, ManagedVaultRole role)
{
    // Before the approval a missing vault cancels the action; after it, the task simply ends, as
    // the approval has been made.
    if (!vault) {
        throw OperationCancelled();
    }
    CloudKitShareTicket ticket
        = co_await vault->cloudKitSharing().approveCloudKitShare(std::move(request), role);
    // Either object may have gone during the wait, so both are checked before the fields are
    // touched.
    if (!self || !vault) {
        co_return;
    }
    self->m_invitation = std::move(ticket);
    // Emptying the field withdraws the review and keeps the new invitation.
    self->m_sections->clearPasted();
    // Cleared here as well, so that an approved request cannot remain under review whatever the
    // emptied field reports.
    self->m_request.reset();
    self->refresh();
    // Comes after the invitation is drawn: if the list fails to load, the error surfaces but the
    // link is already on screen.
    co_await reloadMembers(self, vault);
}

void CloudKitShareOwnerView::copyInvitation()
{
    if (const std::optional<QString> link = invitationLink()) {
        copyHandedOver(*link);
    }
}

void CloudKitShareOwnerView::shareInvitation()
{
    if (const std::optional<QString> link = invitationLink()) {
        sendInvitationByMail(m_services.desktop, this, invitationTitle, *link);
    }
}

// The reference is copied into the lambda, and from there into the task, so the dialog may let go
// of its member meanwhile.
void CloudKitShareOwnerView::revoke(const CloudKitShareMember& member)
{
    const QPointer<CloudKitShareOwnerView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    actions().run([self, vault, member] { return revokeTask(self, vault, member); });
}

QCoro::Task<void> CloudKitShareOwnerView::revokeTask(QPointer<CloudKitShareOwnerView> self,
    QPointer<AuthenticatorVault> vault, CloudKitShareMember member)
{
    if (!vault) {
        throw OperationCancelled();
    }
    co_await vault->cloudKitSharing().revokeCloudKitShare(std::move(member));
    if (!self || !vault) {
        co_return;
    }
    // The invitation on screen goes with any revocation; it is not compared with the member who
    // lost access.
    self->m_invitation.reset();
    self->refresh();
    co_await reloadMembers(self, vault);
}

// The vault must exist on entry, which both callers check just before. It does not use
// startLoading, because it runs inside an action that already keeps the form busy. A failure
// passes to the caller's action and leaves the old list standing.
QCoro::Task<void> CloudKitShareOwnerView::reloadMembers(
    QPointer<CloudKitShareOwnerView> self, QPointer<AuthenticatorVault> vault)
{
    std::vector<CloudKitShareMember> members
        = co_await vault->cloudKitSharing().cloudKitShareMembers();
    if (self) {
        self->m_members = std::move(members);
        self->rebuildPeople();
        self->refresh();
    }
}

} // namespace tallykeep
