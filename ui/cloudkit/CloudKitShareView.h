// CloudKitShareView: the iCloud share screen, on one of two sides. The owner's side ("Share
// iCloud Vault") reviews a pasted share request, shows its verification code, approves it with a
// role and offers the invitation link to copy or send by e-mail; it lists the people with access
// and revokes them after a confirmation. The recipient's side ("Join an iCloud Vault") makes,
// copies and clears this vault's share request and opens the owner's invitation into the vault.
// View state only: every change goes through the vault model or the library.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/NavigationPage.h"
#include "managed/ManagedVaultRole.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallykeep {

class AuthenticatorVault;
class Form;
class FormSection;
class ScreenActions;
class VaultLibrary;
struct ScreenServices;

class CloudKitShareView : public NavigationPage {
    Q_OBJECT

public:
    // The preview title of a shared invitation link, the subject of its e-mail.
    static const QString invitationTitle;

    // The vault, the library and the services must outlive the screen.
    CloudKitShareView(AuthenticatorVault& vault, VaultLibrary& library,
        const ScreenServices& services, bool owner, QWidget* parent = nullptr);
    ~CloudKitShareView() override;

    bool isOwner() const noexcept { return m_owner; }
    bool isWorking() const;
    const std::optional<CloudKitShareRequest>& request() const noexcept { return m_request; }
    const std::optional<CloudKitShareTicket>& invitation() const noexcept { return m_invitation; }
    const std::vector<CloudKitShareMember>& members() const noexcept { return m_members; }
    // The invitation link shown, when there is one.
    std::optional<QString> invitationLink() const;
    const BoundDialog<CloudKitShareMember>& revoking() const noexcept { return *m_revoking; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildOwnerSections(Form* form);
    void buildRecipientSections(Form* form);
    void refresh();
    void refreshOwner();
    void refreshRecipient();
    void rebuildPeople();
    void inputChanged(const QString& text);
    // The action wrapper: nothing while an action or the appearance task runs.
    void run(const std::function<QCoro::Task<void>()>& action);
    // The member whose iCloud account and app account are the request's.
    std::optional<CloudKitShareMember> existingMember(const CloudKitShareRequest& request) const;

    // Owner.
    void review();
    void approve();
    void copyInvitation();
    void shareInvitation();
    void revoke(const CloudKitShareMember& member);
    // Recipient.
    void createRequest();
    void copyRequest();
    void clearRequest();
    void openSharedVault();

    static QCoro::Task<void> loadMembers(QPointer<CloudKitShareView> self,
        QPointer<AuthenticatorVault> vault, CancellationToken token);
    static QCoro::Task<void> approveTask(QPointer<CloudKitShareView> self,
        QPointer<AuthenticatorVault> vault, CloudKitShareRequest request, ManagedVaultRole role);
    static QCoro::Task<void> revokeTask(QPointer<CloudKitShareView> self,
        QPointer<AuthenticatorVault> vault, CloudKitShareMember member);
    static QCoro::Task<void> openTask(QPointer<CloudKitShareView> self,
        QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string input);

    AuthenticatorVault& m_vault;
    VaultLibrary& m_library;
    const ScreenServices& m_services;
    const bool m_owner;

    std::optional<CloudKitShareRequest> m_request;
    std::optional<CloudKitShareTicket> m_invitation;
    std::vector<CloudKitShareMember> m_members;
    bool m_loading = false;
    ScreenActions* m_actions = nullptr;
    AppearanceTask m_appearance;
    std::unique_ptr<BoundDialog<CloudKitShareMember>> m_revoking;

    Form* m_form = nullptr;
    QLineEdit* m_input = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_progress = nullptr;
    // Owner.
    QPushButton* m_review = nullptr;
    FormSection* m_reviewSection = nullptr;
    QLabel* m_account = nullptr;
    QLabel* m_reviewCode = nullptr;
    QWidget* m_fixedRoleRow = nullptr;
    QLabel* m_fixedRole = nullptr;
    QWidget* m_rolePickerRow = nullptr;
    QComboBox* m_rolePicker = nullptr;
    FormSection* m_invitationSection = nullptr;
    FormSection* m_peopleSection = nullptr;
    QLabel* m_noPeople = nullptr;
    QWidget* m_peopleRows = nullptr;
    QVBoxLayout* m_peopleLayout = nullptr;
    // Recipient.
    QPushButton* m_requestButton = nullptr;
    QWidget* m_requestCodeRow = nullptr;
    QLabel* m_requestCode = nullptr;
    QPushButton* m_copyRequest = nullptr;
    QPushButton* m_clearRequest = nullptr;
    FormSection* m_openSection = nullptr;
    QPushButton* m_open = nullptr;
};

} // namespace tallykeep
