// CloudKitApproveDeviceView: see the header.
#include "cloudkit/CloudKitApproveDeviceView.h"

#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "cloudkit/CloudKitApprovalSections.h"
#include "common/ScreenRows.h"
#include "kit/FormSection.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitDevices.h"

namespace tallykeep {

// Takes the approving side from pasted text to a reviewed request and on to an approval code,
// keeping the last two in m_reviewed and m_approvalCode. Reviewing parses the text into the first;
// approving sends that parsed request, not the field's text, to the vault and stores the answer in
// the second. Changes to either field are followed by a refresh, which redraws the sections from
// both. Edits to the pasted text undo these steps through the withdrawal signals.
CloudKitApproveDeviceView::CloudKitApproveDeviceView(
    AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent)
    : CloudKitScreen(vault, services, QStringLiteral("deviceApprovalScreen"),
        QStringLiteral("Approve a Device"), parent)
{
    CloudKitApprovalSections::Texts texts;
    texts.pasteFooter = QStringLiteral("Paste the request from the device you\u2019re adding.");
    texts.reviewFooter
        = QStringLiteral("Confirm this code matches the one shown on the requesting device.");
    texts.handBackFooter = QStringLiteral("Send the approval back to the requesting device.");
    texts.fieldName = QStringLiteral("pastedCode");
    // The two empty callbacks mean that this screen adds no rows around the verification code.
    m_sections = new CloudKitApprovalSections(*form(), m_services.pasteboard, texts, {}, {}, this);
    FormSection& handBack = m_sections->handBack();
    handBack.setObjectName(QStringLiteral("approvalSection"));
    auto* copy = ScreenRows::formButton(
        QStringLiteral("Copy Approval"), QStringLiteral("copyApprovalButton"));
    copy->setIcon(symbolIcon(Symbol::copy));
    handBack.addRow(copy);

    connect(m_sections, &CloudKitApprovalSections::reviewRequested, this,
        &CloudKitApproveDeviceView::reviewRequest);
    connect(m_sections, &CloudKitApprovalSections::approveRequested, this,
        &CloudKitApproveDeviceView::approve);
    // For new text this handler runs first and the next one after it, each redrawing; for an
    // emptied field only this one runs.
    connect(m_sections, &CloudKitApprovalSections::reviewWithdrawn, this, [this] {
        m_reviewed.reset();
        refresh();
    });
    connect(m_sections, &CloudKitApprovalSections::answerWithdrawn, this, [this] {
        m_approvalCode.reset();
        refresh();
    });
    // Not through the action wrapper: copying a code already shown cannot fail.
    connect(copy, &QPushButton::clicked, this, &CloudKitApproveDeviceView::copyApproval);
    finishForm(QStringLiteral("Working"));
}

void CloudKitApproveDeviceView::refreshSections()
{
    // The approve button sits in the review section, so a request whose code cannot be computed is
    // not offered for approval.
    m_sections->show(
        m_reviewed ? verificationCodeOf(*m_reviewed) : std::nullopt, m_approvalCode.has_value());
}

void CloudKitApproveDeviceView::reviewRequest()
{
    const std::string text = m_sections->pasted().toStdString();
    actions().runNow(
        [this, text] {
            // Parsing comes before both changes: if it throws, the earlier review and approval
            // code are left as they were.
            m_reviewed = CloudKitDeviceRequest::parse(text);
            m_approvalCode.reset();
            refresh();
        },
        {}, ScreenActions::revealing(&m_sections->review(), m_sections->field()));
}

void CloudKitApproveDeviceView::approve()
{
    if (!m_reviewed) {
        return;
    }
    const QPointer<CloudKitApproveDeviceView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // A copy, so the task approves the request that was on screen at the click even if m_reviewed
    // is reset while it runs.
    const CloudKitDeviceRequest drawn = *m_reviewed;
    actions().run([self, vault, drawn] { return approveTask(self, vault, drawn); }, {},
        ScreenActions::revealing(&m_sections->handBack()));
}

QCoro::Task<void> CloudKitApproveDeviceView::approveTask(QPointer<CloudKitApproveDeviceView> self,
    QPointer<AuthenticatorVault> vault, CloudKitDeviceRequest request)
{
    if (!vault) {
        throw OperationCancelled();
    }
    std::string approval
        = co_await vault->cloudKitDevices().approveCloudKitDevice(std::move(request));
    // With the screen closed there is nowhere to show the approval code, so it is dropped.
    if (!self) {
        co_return;
    }
    // Set before the field is cleared, because clearing redraws at once through the withdrawal
    // handler, and that redraw should already find the approval code.
    self->m_approvalCode = std::move(approval);
    // Emptying the field withdraws the review and keeps the approval code.
    self->m_sections->clearPasted();
    // Repeated here because clearing an already empty field sends no signal, and the review would
    // then remain.
    self->m_reviewed.reset();
    self->refresh();
}

void CloudKitApproveDeviceView::copyApproval()
{
    if (m_approvalCode) {
        copyHandedOver(QString::fromStdString(*m_approvalCode));
    }
}

} // namespace tallykeep
