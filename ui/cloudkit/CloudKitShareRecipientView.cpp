// CloudKitShareRecipientView: see the header.
#include "cloudkit/CloudKitShareRecipientView.h"

#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <utility>

#include "cloudkit/CloudKitRequestSections.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitSharing.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

// Lets a person ask for access to somebody else's iCloud vault and then open the invitation they
// get back. The pending request lives in the vault, not in this screen, so creating or clearing it
// goes through the vault's sharing object and refreshSections reads the result from there. Opening
// an invitation goes through the library instead, and the screen closes once the vault is bound to
// a shared one.
CloudKitShareRecipientView::CloudKitShareRecipientView(AuthenticatorVault& vault,
    VaultLibrary& library, const ScreenServices& services, QWidget* parent)
    : CloudKitScreen(vault, services, QStringLiteral("shareScreen"),
        QStringLiteral("Join an iCloud Vault"), parent)
    , m_library(library)
{
    CloudKitRequestSections::Texts texts;
    texts.footer = QStringLiteral("Send the request to the vault owner and compare the "
                                  "verification code. The request expires after 15 minutes.");
    texts.clearable = true;
    texts.answerHeader = QStringLiteral("Invitation");
    texts.answerField = QStringLiteral("Invitation link or code");
    texts.answerFieldName = QStringLiteral("input");
    texts.answerButton = QStringLiteral("Open Shared Vault");
    texts.answerButtonName = QStringLiteral("openButton");
    m_sections = new CloudKitRequestSections(*form(), m_services.pasteboard, texts, this);
    connect(m_sections, &CloudKitRequestSections::createRequested, this,
        &CloudKitShareRecipientView::createRequest);
    connect(m_sections, &CloudKitRequestSections::copyRequested, this,
        &CloudKitShareRecipientView::copyRequest);
    connect(m_sections, &CloudKitRequestSections::clearRequested, this,
        &CloudKitShareRecipientView::clearRequest);
    connect(m_sections, &CloudKitRequestSections::answerSubmitted, this,
        &CloudKitShareRecipientView::openSharedVault);
    connect(&m_vault, &AuthenticatorVault::localChanged, this,
        &CloudKitShareRecipientView::vaultChanged);
    // Draws the screen at once, so m_sections has to exist by now.
    finishForm(QStringLiteral("Updating Vault Access"));
}

void CloudKitShareRecipientView::vaultChanged()
{
    // The signal also comes for other changes of the vault, such as a new request, and those must
    // leave the screen open.
    if (m_vault.local().sharedCloudKit) {
        dismiss();
    }
}

void CloudKitShareRecipientView::refreshSections()
{
    const std::optional<CloudKitShareRequest>& pending = m_vault.local().pendingCloudKitShare;
    // The two arguments can differ: a pending request whose code cannot be computed is passed as
    // present but without a code.
    m_sections->show(pending.has_value(), pending ? verificationCodeOf(*pending) : std::nullopt);
}

void CloudKitShareRecipientView::createRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    actions().run(
        [vault] {
            // Checked when the action starts. Only the vault is needed, as the new request is read
            // from it at the next redraw and not returned to the screen.
            if (!vault) {
                throw OperationCancelled();
            }
            return vault->cloudKitSharing().requestCloudKitShare();
        },
        {}, ScreenActions::revealing(m_sections->copyButton()));
}

void CloudKitShareRecipientView::copyRequest()
{
    // The request as drawn.
    const std::optional<CloudKitShareRequest> drawn = m_vault.local().pendingCloudKitShare;
    if (!drawn) {
        return;
    }
    // The copy taken above is what gets encoded, so the text handed over belongs to the request
    // that was found pending at the click.
    actions().runNow([this, drawn] {
        copyHandedOver(QString::fromStdString(
            CloudKitShareCode::encode(*drawn, CloudKitShareCode::shareRequestPrefix)));
    });
}

void CloudKitShareRecipientView::clearRequest()
{
    actions().runNow([this] { m_vault.cloudKitSharing().discardCloudKitShareRequest(); }, {},
        ScreenActions::revealing(m_sections->requestButton()));
}

void CloudKitShareRecipientView::openSharedVault()
{
    const QPointer<CloudKitShareRecipientView> self(this);
    const QPointer<VaultLibrary> library(&m_library);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // Read before the action starts, so the task works on the text as submitted and needs no
    // access to the field.
    const std::string input = m_sections->answer().toStdString();
    actions().run([self, library, vault, input] { return openTask(self, library, vault, input); },
        {}, ScreenActions::revealing(nullptr, m_sections->answerField()));
}

QCoro::Task<void> CloudKitShareRecipientView::openTask(QPointer<CloudKitShareRecipientView> self,
    QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string input)
{
    // Parsed first: input that is no ticket throws before the library is asked to do anything.
    CloudKitShareTicket ticket = CloudKitShareTicket::parse(input);
    if (!library || !vault) {
        throw OperationCancelled();
    }
    // The screen may close during this wait, through vaultChanged, which is why self is tested
    // afterwards while the library and vault are not used again.
    co_await library->acceptCloudKitShare(std::move(ticket), vault.data());
    // Mostly closed already, once the vault saved its new binding: closing again does nothing.
    if (self) {
        self->dismiss();
    }
}

} // namespace tallykeep
