// CloudKitDeviceApprovalView: the screen by which another computer of the same person gets the
// key of an iCloud vault without typing the recovery key. In request mode ("Add This Device", on
// the new computer) it makes a device request, shows its verification code, copies the request
// code and restores the vault from the approval code pasted back. In approve mode ("Approve a
// Device", on a computer that owns the vault) it reviews a pasted request code, shows the same
// verification code and approves it, and copies the approval code. View state only.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "kit/NavigationPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallykeep {

class AuthenticatorVault;
class Form;
class FormSection;
class ScreenActions;
class VaultLibrary;
struct ScreenServices;

class CloudKitDeviceApprovalView : public NavigationPage {
    Q_OBJECT

public:
    // Whether the screen asks for this computer's approval or approves another.
    enum class Mode { request, approve };

    // The vault, the library and the services must outlive the screen.
    CloudKitDeviceApprovalView(AuthenticatorVault& vault, VaultLibrary& library,
        const ScreenServices& services, Mode mode, QWidget* parent = nullptr);

    Mode mode() const noexcept { return m_mode; }
    bool isWorking() const;
    const std::optional<CloudKitDeviceRequest>& reviewed() const noexcept { return m_reviewed; }
    const std::optional<std::string>& approvalCode() const noexcept { return m_approvalCode; }

private:
    void buildRequestSections(Form* form);
    void buildApprovalSections(Form* form);
    void refresh();
    void pastedCodeChanged(const QString& text);

    void createRequest();
    void copyRequest();
    void restoreVault();
    void reviewRequest();
    void approve();
    void copyApproval();

    static QCoro::Task<void> restoreTask(QPointer<CloudKitDeviceApprovalView> self,
        QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string code);
    static QCoro::Task<void> approveTask(QPointer<CloudKitDeviceApprovalView> self,
        QPointer<AuthenticatorVault> vault, CloudKitDeviceRequest request);

    AuthenticatorVault& m_vault;
    VaultLibrary& m_library;
    const ScreenServices& m_services;
    const Mode m_mode;

    std::optional<CloudKitDeviceRequest> m_reviewed;
    std::optional<std::string> m_approvalCode;
    ScreenActions* m_actions = nullptr;

    Form* m_form = nullptr;
    QLineEdit* m_pastedCode = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_progress = nullptr;
    // Request mode.
    QPushButton* m_requestButton = nullptr;
    QWidget* m_requestCodeRow = nullptr;
    QLabel* m_requestCode = nullptr;
    QPushButton* m_copyRequest = nullptr;
    FormSection* m_openSection = nullptr;
    QPushButton* m_restore = nullptr;
    // Approve mode.
    QPushButton* m_review = nullptr;
    FormSection* m_reviewSection = nullptr;
    QLabel* m_reviewCode = nullptr;
    FormSection* m_approvalSection = nullptr;
};

} // namespace tallykeep
