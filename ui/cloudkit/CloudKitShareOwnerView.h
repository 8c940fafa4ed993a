// CloudKitShareOwnerView: "Share iCloud Vault", on the computer of an iCloud vault's owner: it
// reviews a share request pasted from the recipient, shows its verification code to compare,
// approves it with a role and offers the invitation link to copy or send by e-mail; it lists the
// people with access, loaded each time the screen is shown, and revokes them after a
// confirmation. View state only.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitScreen.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "managed/ManagedVaultRole.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tallykeep {

class CloudKitApprovalSections;
class FormSection;
class WrappingLabel;

class CloudKitShareOwnerView : public CloudKitScreen {
    Q_OBJECT

public:
    // The preview title of a shared invitation link, the subject of its e-mail.
    static const QString invitationTitle;

    // The vault and the services must outlive the screen.
    CloudKitShareOwnerView(
        AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent = nullptr);
    ~CloudKitShareOwnerView() override;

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
    void buildReviewDetails(FormSection& review);
    void buildPeople();
    void refreshSections() override;
    void rebuildPeople();
    // The member whose iCloud account and app account are the request's.
    std::optional<CloudKitShareMember> existingMember(const CloudKitShareRequest& request) const;

    void review();
    void approve();
    void copyInvitation();
    void shareInvitation();
    void revoke(const CloudKitShareMember& member);

    static QCoro::Task<void> loadMembers(QPointer<CloudKitShareOwnerView> self,
        QPointer<AuthenticatorVault> vault, CancellationToken token);
    static QCoro::Task<void> approveTask(QPointer<CloudKitShareOwnerView> self,
        QPointer<AuthenticatorVault> vault, CloudKitShareRequest request, ManagedVaultRole role);
    static QCoro::Task<void> revokeTask(QPointer<CloudKitShareOwnerView> self,
        QPointer<AuthenticatorVault> vault, CloudKitShareMember member);
    // The people with access, loaded again after an approval or a revocation.
    static QCoro::Task<void> reloadMembers(
        QPointer<CloudKitShareOwnerView> self, QPointer<AuthenticatorVault> vault);

    std::optional<CloudKitShareRequest> m_request;
    std::optional<CloudKitShareTicket> m_invitation;
    std::vector<CloudKitShareMember> m_members;
    AppearanceTask m_appearance;
    std::unique_ptr<BoundDialog<CloudKitShareMember>> m_revoking;

    CloudKitApprovalSections* m_sections = nullptr;
    WrappingLabel* m_account = nullptr;
    QWidget* m_fixedRoleRow = nullptr;
    QLabel* m_fixedRole = nullptr;
    QWidget* m_rolePickerRow = nullptr;
    QComboBox* m_rolePicker = nullptr;
    QLabel* m_noPeople = nullptr;
    QWidget* m_peopleRows = nullptr;
    QVBoxLayout* m_peopleLayout = nullptr;
};

} // namespace tallykeep
