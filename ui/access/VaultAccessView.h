// VaultAccessView: the owner's "Vault Access" screen of a managed vault. It shows who can open the
// vault (this owner's devices, each other account with a summary of its devices' access, the
// pending invitations), invites an account or another own device, approves a device that claimed
// an invitation once the owner compared verification codes, cancels invitations, and revokes one
// own device or a whole account; a revocation rotates the recovery key, so the screen then offers
// the new one for copying. View state only: the membership is read from the vault model and every
// change is one of its owner operations, after which the membership is loaded again.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/NavigationPage.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultMembership.h"
#include "managed/ManagedVaultRotation.h"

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
struct ScreenServices;

class VaultAccessView : public NavigationPage {
    Q_OBJECT

public:
    // The preview title of a shared invitation link, the subject of its e-mail.
    static const QString invitationTitle;

    // The summary of the access one person's devices hold.
    static QString accessSummary(const std::vector<ManagedVaultMembership::Device>& devices);

    // The vault and the services must outlive the screen.
    VaultAccessView(
        AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent = nullptr);
    ~VaultAccessView() override;

    bool isWorking() const;
    const std::optional<ManagedVaultMembership>& access() const noexcept { return m_access; }
    const std::optional<ManagedInvitation>& invitation() const noexcept { return m_invitation; }
    bool recoveryChanged() const noexcept { return m_recoveryChanged; }
    // The invitation link shown, when there is one.
    std::optional<QString> invitationLink() const;
    const BoundDialog<ManagedVaultMembership::Invite>& approval() const noexcept
    {
        return *m_approval;
    }
    const BoundDialog<ManagedRevocationTarget>& revocation() const noexcept
    {
        return *m_revocation;
    }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildInviteForm();
    void buildReadySection();
    void refresh();
    // The rows of the invitations, devices and people, from the loaded membership.
    void rebuildRows();
    QWidget* invitationRow(const ManagedVaultMembership::Invite& invite);
    void rebuildDeviceRows(const std::vector<ManagedVaultMembership::Device>& devices);
    // The action that runs the operation on the vault, applies it and loads the membership again.
    void runThenReload(std::function<QCoro::Task<void>(AuthenticatorVault&)> operation,
        std::function<void()> apply, QWidget* revealed = nullptr);
    void createInvitation(ManagedInvitationRole role);
    void approve(const ManagedVaultMembership::Invite& invite);
    void revoke(const ManagedRevocationTarget& target);
    void cancel(const ManagedVaultMembership::Invite& invite);
    void shareInvitation();

    static QCoro::Task<void> reloadAccess(
        QPointer<VaultAccessView> self, QPointer<AuthenticatorVault> vault);
    static QCoro::Task<void> appearTask(QPointer<VaultAccessView> self,
        QPointer<AuthenticatorVault> vault, CancellationToken token);

    AuthenticatorVault& m_vault;
    const ScreenServices& m_services;

    std::optional<ManagedVaultMembership> m_access;
    std::string m_localDeviceID;
    std::string m_ownAccount;
    std::optional<ManagedInvitation> m_invitation;
    bool m_recoveryChanged = false;
    ScreenActions* m_actions = nullptr;
    AppearanceTask m_appearance;
    std::unique_ptr<BoundDialog<ManagedVaultMembership::Invite>> m_approval;
    std::unique_ptr<BoundDialog<ManagedRevocationTarget>> m_revocation;

    Form* m_form = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_toolbarProgress = nullptr;
    FormSection* m_inviteSection = nullptr;
    QLineEdit* m_recipient = nullptr;
    QComboBox* m_role = nullptr;
    QPushButton* m_create = nullptr;
    FormSection* m_readySection = nullptr;
    FormSection* m_invitesSection = nullptr;
    QVBoxLayout* m_invitesRows = nullptr;
    FormSection* m_ownSection = nullptr;
    QVBoxLayout* m_ownRows = nullptr;
    FormSection* m_peopleSection = nullptr;
    QVBoxLayout* m_peopleRows = nullptr;
    FormSection* m_recoverySection = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace tallykeep
