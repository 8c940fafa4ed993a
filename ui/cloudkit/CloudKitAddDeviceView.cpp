// CloudKitAddDeviceView: see the header. The pending request lives in the vault file, so it
// survives the screen: coming back shows it again with "Replace Request".
#include "cloudkit/CloudKitAddDeviceView.h"

#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <utility>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitRequestSections.h"
#include "cloudkit/CloudKitShareCode.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitDevices.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

// Drives the requesting side of a device exchange: create a request in the vault, copy it out as a
// code, then restore with the approval code pasted back. The shared sections only report clicks,
// and the handlers here run the work through the action wrapper. What is drawn comes from the
// vault's pending request, not from a field of the screen. Asynchronous work carries guarded
// pointers, because the screen or the vault can go away before it ends.
CloudKitAddDeviceView::CloudKitAddDeviceView(AuthenticatorVault& vault, VaultLibrary& library,
    const ScreenServices& services, QWidget* parent)
    : CloudKitScreen(vault, services, QStringLiteral("deviceApprovalScreen"),
        QStringLiteral("Add This Device"), parent)
    , m_library(library)
{
    CloudKitRequestSections::Texts texts;
    texts.header = QStringLiteral("Request Approval");
    texts.footer = QStringLiteral("Send the request to a device that already has this vault. "
                                  "Compare the verification code together. The request expires "
                                  "after 15 minutes.");
    texts.answerHeader = QStringLiteral("Open the Vault");
    texts.answerField = QStringLiteral("Approval code");
    texts.answerFieldName = QStringLiteral("pastedCode");
    texts.answerButton = QStringLiteral("Restore Vault");
    texts.answerButtonName = QStringLiteral("restoreButton");
    // Must be set before refreshSections runs, which uses the pointer without a check.
    m_sections = new CloudKitRequestSections(*form(), m_services.pasteboard, texts, this);
    connect(m_sections, &CloudKitRequestSections::createRequested, this,
        &CloudKitAddDeviceView::createRequest);
    connect(m_sections, &CloudKitRequestSections::copyRequested, this,
        &CloudKitAddDeviceView::copyRequest);
    connect(m_sections, &CloudKitRequestSections::answerSubmitted, this,
        &CloudKitAddDeviceView::restoreVault);
    finishForm(QStringLiteral("Working"));
}

void CloudKitAddDeviceView::refreshSections()
{
    // Two separate facts are passed on: a request can be pending and still have no code to show.
    const std::optional<CloudKitDeviceRequest>& pending = m_vault.local().pendingCloudKitApproval;
    m_sections->show(pending.has_value(), pending ? verificationCodeOf(*pending) : std::nullopt);
}

void CloudKitAddDeviceView::createRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    actions().run(
        [vault] {
            // A vault gone by the time the action starts ends it as a cancellation instead of
            // dereferencing null.
            if (!vault) {
                throw OperationCancelled();
            }
            return vault->cloudKitDevices().requestCloudKitDeviceApproval();
        },
        {}, ScreenActions::revealing(m_sections->copyButton()));
}

void CloudKitAddDeviceView::copyRequest()
{
    // The request as drawn.
    const std::optional<CloudKitDeviceRequest> drawn = m_vault.local().pendingCloudKitApproval;
    if (!drawn) {
        return;
    }
    // The copy is captured by value, so replacing the pending request cannot change what is
    // encoded.
    actions().runNow([this, drawn] {
        copyHandedOver(QString::fromStdString(
            CloudKitShareCode::encode(*drawn, CloudKitShareCode::deviceRequestPrefix)));
    });
}

void CloudKitAddDeviceView::restoreVault()
{
    const QPointer<CloudKitAddDeviceView> self(this);
    const QPointer<VaultLibrary> library(&m_library);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // Read before the action starts, so later edits of the field do not change the code being
    // restored.
    const std::string code = m_sections->answer().toStdString();
    actions().run([self, library, vault, code] { return restoreTask(self, library, vault, code); },
        {}, ScreenActions::revealing(nullptr, m_sections->answerField()));
}

// The parameters are taken by value because the coroutine's frame must own them after the caller
// has returned.
QCoro::Task<void> CloudKitAddDeviceView::restoreTask(QPointer<CloudKitAddDeviceView> self,
    QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string code)
{
    if (!library || !vault) {
        throw OperationCancelled();
    }
    // If this throws, the lines below are skipped: the pasted code stays in its field and the
    // screen stays open for another try.
    co_await library->restoreCloudKitApproval(std::move(code), vault.data());
    // Checked after the wait, since the screen may have been closed meanwhile; the restore itself
    // does not depend on it.
    if (self) {
        self->m_sections->clearAnswer();
        self->dismiss();
    }
}

} // namespace tallykeep
