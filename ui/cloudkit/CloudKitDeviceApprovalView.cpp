// CloudKitDeviceApprovalView: see the header. The widgets of both modes are built once; refresh
// shows and fills them from the screen's fields and the vault's pending request.
#include "cloudkit/CloudKitDeviceApprovalView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "cloudkit/CloudKitShareCode.h"
#include "common/ScreenRows.h"
#include "kit/FormSection.h"
#include "kit/NavigationStack.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultCloudKitDevices.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

// Runs either side of the device exchange in one screen; the mode passed at construction decides
// which sections are built. In request mode the drawn state comes from the vault's pending
// request, in approve mode from the reviewed request and approval code the screen holds. Actions
// go through the action wrapper, except copying a finished approval, and signals from the wrapper
// and the vault lead to a single refresh that redraws everything. The constant below is the
// lifetime given to a copied request or approval: 120 seconds, or two minutes.
constexpr std::chrono::seconds codeLifetime { 120 };

// The code both computers show, or none when it cannot be computed (nothing is reported then).
std::optional<QString> verificationCodeOf(const CloudKitDeviceRequest& request)
{
    // Catches every exception type because refresh calls this while running as a slot, and Qt does
    // not support exceptions leaving a slot.
    try {
        return QString::fromStdString(request.verificationCode());
    } catch (...) {
        return std::nullopt;
    }
}

QPushButton* formButton(const QString& text, QWidget* parent = nullptr)
{
    auto* button = new QPushButton(text, parent);
    // Push buttons inside a QDialog are auto-default, so Return typed in the code field could
    // otherwise press one of them.
    button->setAutoDefault(false);
    return button;
}

// A task with nothing to wait for. It lets steps that complete at once, such as parsing or
// copying, go through the same wrapper call as the asynchronous ones.
QCoro::Task<void> finished()
{
    co_return;
}

} // namespace

CloudKitDeviceApprovalView::CloudKitDeviceApprovalView(AuthenticatorVault& vault,
    VaultLibrary& library, const ScreenServices& services, Mode mode, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_library(library)
    , m_services(services)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("deviceApprovalScreen"));
    setWindowTitle(mode == Mode::request ? QStringLiteral("Add This Device")
                                         : QStringLiteral("Approve a Device"));
    // The busy flag is needed here: refresh reads it to disable the form and show the progress
    // row, and isWorking reports it.
    m_actions = new ScreenActions(this, ScreenActions::BusyFlag::kept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    layout->addWidget(m_form);

    // Only the chosen mode's widgets are created, so code shared by both modes must not touch the
    // other mode's pointers. Both builders set m_pastedCode, which the connection further down
    // relies on.
    if (mode == Mode::request) {
        buildRequestSections(m_form);
    } else {
        buildApprovalSections(m_form);
    }
    m_progress = m_form->addWidget(ScreenRows::progressRow(QStringLiteral("Working")));
    m_progress->setObjectName(QStringLiteral("progressRow"));
    m_error = ScreenRows::errorLine();
    m_form->addWidget(m_error);

    connect(m_pastedCode, &QLineEdit::textChanged, this,
        &CloudKitDeviceApprovalView::pastedCodeChanged);
    connect(m_actions, &ScreenActions::changed, this, &CloudKitDeviceApprovalView::refresh);
    // The pending request lives in the vault and can change without an action of this screen, so
    // the vault's own signal has to redraw too.
    connect(
        &m_vault, &AuthenticatorVault::localChanged, this, &CloudKitDeviceApprovalView::refresh);
    // Sets the first visibility and enabled states. It must follow the building of the sections,
    // the progress row and the error line, since refresh uses them unchecked.
    refresh();
}

bool CloudKitDeviceApprovalView::isWorking() const
{
    return m_actions->isBusy();
}

void CloudKitDeviceApprovalView::buildRequestSections(Form* form)
{
    auto* request = form->addSection(new FormSection(QStringLiteral("Request Approval"),
        QStringLiteral("Send the request to a device that already has this vault. Compare the "
                       "verification code together. The request expires after 15 minutes.")));
    m_requestButton = formButton(QStringLiteral("Create Request"));
    m_requestButton->setObjectName(QStringLiteral("requestButton"));
    request->addRow(m_requestButton);
    const FormSection::ValueRow code = request->addValueRow(QStringLiteral("Verification Code"));
    // The row is kept as well as its value, so that refresh can hide the caption together with the
    // code.
    m_requestCodeRow = code.row;
    m_requestCodeRow->setObjectName(QStringLiteral("verificationCodeRow"));
    m_requestCode = code.value;
    m_requestCode->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_requestCode);
    m_copyRequest = formButton(QStringLiteral("Copy Request"));
    m_copyRequest->setIcon(symbolIcon(Symbol::copy));
    m_copyRequest->setObjectName(QStringLiteral("copyRequestButton"));
    request->addRow(m_copyRequest);

    m_openSection = form->addSection(new FormSection(QStringLiteral("Open the Vault")));
    m_openSection->setObjectName(QStringLiteral("openSection"));
    // The same member serves both modes: here it takes the approval code coming back, in approve
    // mode the request code.
    m_pastedCode = ScreenRows::secureField(QStringLiteral("Approval code"));
    m_pastedCode->setObjectName(QStringLiteral("pastedCode"));
    m_openSection->addRow(m_pastedCode);
    m_restore = formButton(QStringLiteral("Restore Vault"));
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_openSection->addRow(m_restore);

    connect(
        m_requestButton, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::createRequest);
    connect(m_copyRequest, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::copyRequest);
    connect(m_restore, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::restoreVault);
}

void CloudKitDeviceApprovalView::buildApprovalSections(Form* form)
{
    auto* paste = form->addSection(new FormSection(
        {}, QStringLiteral("Paste the request from the device you\u2019re adding.")));
    m_pastedCode = ScreenRows::secureField(QStringLiteral("Request code"));
    m_pastedCode->setObjectName(QStringLiteral("pastedCode"));
    paste->addRow(m_pastedCode);
    m_review = formButton(QStringLiteral("Review Request"));
    m_review->setObjectName(QStringLiteral("reviewButton"));
    paste->addRow(m_review);

    m_reviewSection = form->addSection(new FormSection(
        {}, QStringLiteral("Confirm this code matches the one shown on the requesting device.")));
    m_reviewSection->setObjectName(QStringLiteral("reviewSection"));
    m_reviewCode = m_reviewSection->addValueRow(QStringLiteral("Verification Code")).value;
    m_reviewCode->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_reviewCode);
    // Needs no member or enabled state of its own: it shows and hides with the review section,
    // which is visible only while there is a code to compare.
    auto* approve = formButton(QStringLiteral("Codes Match, Approve"));
    approve->setObjectName(QStringLiteral("approveButton"));
    m_reviewSection->addRow(approve);

    m_approvalSection = form->addSection(
        new FormSection({}, QStringLiteral("Send the approval back to the requesting device.")));
    m_approvalSection->setObjectName(QStringLiteral("approvalSection"));
    auto* copy = formButton(QStringLiteral("Copy Approval"));
    copy->setIcon(symbolIcon(Symbol::copy));
    copy->setObjectName(QStringLiteral("copyApprovalButton"));
    m_approvalSection->addRow(copy);

    connect(m_review, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::reviewRequest);
    connect(approve, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::approve);
    connect(copy, &QPushButton::clicked, this, &CloudKitDeviceApprovalView::copyApproval);
}

void CloudKitDeviceApprovalView::refresh()
{
    const bool working = m_actions->isBusy();
    // While an action runs, the user can neither edit the pasted code nor start a second action
    // from the form.
    m_form->content()->setEnabled(!working);
    m_progress->setVisible(working);
    ScreenRows::setError(m_error, m_actions->error());

    if (m_mode == Mode::request) {
        const std::optional<CloudKitDeviceRequest>& pending
            = m_vault.local().pendingCloudKitApproval;
        m_requestButton->setText(
            pending ? QStringLiteral("Replace Request") : QStringLiteral("Create Request"));
        // A pending request whose code cannot be computed hides the code row and the copy button,
        // but the section for opening the vault stays, as it depends only on the request being
        // there.
        const std::optional<QString> code = pending ? verificationCodeOf(*pending) : std::nullopt;
        m_requestCode->setText(code.value_or(QString()));
        m_requestCodeRow->setVisible(code.has_value());
        m_copyRequest->setVisible(code.has_value());
        m_openSection->setVisible(pending.has_value());
        m_restore->setEnabled(!m_pastedCode->text().isEmpty());
        // The widgets used below are built only in approve mode.
        return;
    }
    // Only an empty field disables the review. A single space enables it, and parsing then decides
    // what the text is worth.
    m_review->setEnabled(!m_pastedCode->text().isEmpty());
    const std::optional<QString> code = m_reviewed ? verificationCodeOf(*m_reviewed) : std::nullopt;
    m_reviewCode->setText(code.value_or(QString()));
    m_reviewSection->setVisible(code.has_value());
    // Independent of the review section: after an approval m_reviewed is empty and m_approvalCode
    // is set, so the review disappears and the hand-back section appears.
    m_approvalSection->setVisible(m_approvalCode.has_value());
}

// QLineEdit emits this change for clear() as well as for typing, so it also runs in the middle of
// restoreTask and approveTask. In request mode it only redraws, which keeps the restore button in
// step with the field.
void CloudKitDeviceApprovalView::pastedCodeChanged(const QString& text)
{
    // Editing withdraws the review; new text also withdraws the approval code, while emptying
    // the field (as the approval itself does) keeps it.
    if (m_mode == Mode::approve) {
        m_reviewed.reset();
        if (!text.isEmpty()) {
            m_approvalCode.reset();
        }
    }
    refresh();
}

void CloudKitDeviceApprovalView::createRequest()
{
    // The action holds a guarded pointer to the vault and not the screen. Its result is not stored
    // here: refresh reads the new request back from the vault.
    const QPointer<AuthenticatorVault> vault(&m_vault);
    m_actions->run([vault] {
        if (!vault) {
            throw OperationCancelled();
        }
        return vault->cloudKitDevices().requestCloudKitDeviceApproval();
    });
}

void CloudKitDeviceApprovalView::copyRequest()
{
    // The request as drawn.
    const std::optional<CloudKitDeviceRequest> drawn = m_vault.local().pendingCloudKitApproval;
    // With no request pending, the clipboard keeps what it has.
    if (!drawn) {
        return;
    }
    // The action captures the pasteboard's address, so it does not have to reach it through the
    // screen.
    SecretPasteboard* pasteboard = &m_services.pasteboard;
    m_actions->run([drawn, pasteboard] {
        // Encoding happens inside the action, so a failure goes to the wrapper, whose error
        // refresh displays, and nothing is copied.
        const std::string code
            = CloudKitShareCode::encode(*drawn, CloudKitShareCode::deviceRequestPrefix);
        pasteboard->copySecret(QString::fromStdString(code), codeLifetime);
        return finished();
    });
}

void CloudKitDeviceApprovalView::restoreVault()
{
    const QPointer<CloudKitDeviceApprovalView> self(this);
    const QPointer<VaultLibrary> library(&m_library);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // Taken as a copy at the click; the task works on this text whatever happens to the field
    // afterwards.
    const std::string code = m_pastedCode->text().toStdString();
    m_actions->run(
        [self, library, vault, code] { return restoreTask(self, library, vault, code); });
}

// Static, with guarded pointers and an owned string, so that the coroutine can resume after the
// screen is destroyed without touching it.
QCoro::Task<void> CloudKitDeviceApprovalView::restoreTask(QPointer<CloudKitDeviceApprovalView> self,
    QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string code)
{
    if (!library || !vault) {
        throw OperationCancelled();
    }
    // A failure leaves the coroutine here, so the pasted code and the screen remain for another
    // attempt.
    co_await library->restoreCloudKitApproval(std::move(code), vault.data());
    if (!self) {
        co_return;
    }
    self->m_pastedCode->clear();
    // A page that is on no navigation stack has nothing to pop: it stays open with its field
    // emptied.
    if (NavigationStack* stack = self->navigationStack()) {
        stack->pop();
    }
}

void CloudKitDeviceApprovalView::reviewRequest()
{
    const QPointer<CloudKitDeviceApprovalView> self(this);
    const std::string text = m_pastedCode->text().toStdString();
    m_actions->run([self, text] {
        // Parsed into a local first: text that makes this throw leaves the earlier review and
        // approval code untouched.
        CloudKitDeviceRequest parsed = CloudKitDeviceRequest::parse(text);
        if (self) {
            self->m_reviewed = std::move(parsed);
            // An approval code still held belongs to an earlier request, and must not be offered
            // beside the new review.
            self->m_approvalCode.reset();
            self->refresh();
        }
        return finished();
    });
}

void CloudKitDeviceApprovalView::approve()
{
    if (!m_reviewed) {
        return;
    }
    const QPointer<CloudKitDeviceApprovalView> self(this);
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // The task gets its own copy, because m_reviewed can be reset before the approval finishes,
    // and what is approved must be the request whose code was compared.
    const CloudKitDeviceRequest drawn = *m_reviewed;
    m_actions->run([self, vault, drawn] { return approveTask(self, vault, drawn); });
}

QCoro::Task<void> CloudKitDeviceApprovalView::approveTask(QPointer<CloudKitDeviceApprovalView> self,
    QPointer<AuthenticatorVault> vault, CloudKitDeviceRequest request)
{
    // Checked before the first use, as the vault may be gone by the time the task starts.
    if (!vault) {
        throw OperationCancelled();
    }
    std::string approval
        = co_await vault->cloudKitDevices().approveCloudKitDevice(std::move(request));
    // The wait may outlast the screen, and the members below exist only while it does.
    if (!self) {
        co_return;
    }
    // Stored before the field is cleared: clearing calls pastedCodeChanged with empty text, which
    // drops the review, keeps this code and redraws with it.
    self->m_approvalCode = std::move(approval);
    self->m_pastedCode->clear();
    // Clearing a field that was already empty emits nothing, so the review is dropped and the
    // screen redrawn here in any case.
    self->m_reviewed.reset();
    self->refresh();
}

void CloudKitDeviceApprovalView::copyApproval()
{
    // Without an approval code the click does nothing. The code is already text, so there is no
    // encoding step and no action to run.
    if (m_approvalCode) {
        m_services.pasteboard.copySecret(QString::fromStdString(*m_approvalCode), codeLifetime);
    }
}

} // namespace tallykeep
