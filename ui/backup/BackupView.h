// BackupView: the "Backup & Sync" screen of one vault. It shows where the vault is stored, lets
// the user pick the backup destination of a vault still on this device, shows the signed-in
// account (copy its id, sign out), and in its middle whatever the vault's progress with its
// destination calls for: a notice that the build has no backend for it, the sign-in section, the
// wait for a managed-vault owner's approval, a pending iCloud share request, the sections of a
// backed-up vault (BackedUpSections), the request for access of an opened invitation link, or
// enabling and restoring a backup. Below that the forms for typing an invitation or a recovery
// key (BackupForms), and the error line and the syncing state, which stay readable while the
// rest of the form waits for a sync.
//
// What shows is BackupContent's decision over the facts the screen gathers; the screen holds view
// state only: every action calls the vault model, the library or the cloud account, through the
// screen kit's action wrapper (no busy flag: the form is disabled while the vault syncs instead),
// and the screen redraws whenever what it reads of them changes.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "backup/BackupContent.h"
#include "backup/InvitationCalls.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/ChangeHandler.h"
#include "kit/NavigationPage.h"
#include "managed/ManagedInvitation.h"
#include "vault/VaultDestination.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tallykeep {

class AuthenticatorVault;
class BackedUpSections;
class BackupForms;
class CloudSignInView;
class CodeText;
class Form;
class FormSection;
class ScreenActions;
class VaultLibrary;
class WrappingLabel;
struct ScreenServices;

class BackupView : public NavigationPage {
    Q_OBJECT

public:
    using Connection = BackupContent::Connection;

    // The vault, the library and the services must outlive the screen. linkedInvitation: the
    // invitation of an opened invitation link, none when opened from the codes window. dismiss
    // closes whatever presents the screen.
    BackupView(AuthenticatorVault& vault, VaultLibrary& library, const ScreenServices& services,
        std::optional<ManagedInvitation> linkedInvitation, std::function<void()> dismiss,
        QWidget* parent = nullptr);
    ~BackupView() override;

    AuthenticatorVault& vault() const noexcept { return m_vault; }
    // What the screen shows now, read afresh on every call.
    BackupContent content() const;
    VaultDestination destination() const { return content().destination; }
    Connection connection() const { return content().connection; }
    const std::optional<ManagedInvitation>& linkedInvitation() const noexcept
    {
        return m_linkedInvitation;
    }
    const std::optional<VaultDestination>& selectedDestination() const noexcept
    {
        return m_selectedDestination;
    }
    const std::optional<QString>& verificationCode() const noexcept { return m_verificationCode; }
    bool isShowingKey() const;
    // The message of the last failed action.
    std::optional<QString> error() const;
    // The runs of the verification-code task so far.
    int verificationCodeRuns() const noexcept { return m_codeTask.runs(); }

    // The engine's by default.
    void setInvitationCalls(InvitationCalls calls) { m_invitations = std::move(calls); }

public slots:
    // The window's phase; the application's state unless a test says otherwise.
    void setPhase(Qt::ApplicationState phase);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    BackupFacts facts() const;
    void buildStorage();
    void buildConnection();
    void buildAccount();

    void refresh();
    void refreshStorage(const BackupContent& content);
    void refreshConnection(const BackupContent& content);
    // The part of the form that shows the connection's content.
    QWidget* partOf(Connection connection) const;

    void selectDestination(VaultDestination destination);
    void destinationChanged();
    void phaseChanged(Qt::ApplicationState phase);
    QVariant verificationCodeKey() const;
    void setVerificationCode(std::optional<QString> code);
    static QCoro::Task<void> loadVerificationCode(
        CancellationToken cancellation, QPointer<BackupView> view);

    // Actions.
    void signOut();
    void requestAccessWithCode();
    void restoreCodes();
    void enableBackup();
    void syncNow();
    void checkForApproval();
    void discardRequest();
    void requestLinkedAccess();

    AuthenticatorVault& m_vault;
    VaultLibrary& m_library;
    const ScreenServices& m_services;
    const std::optional<ManagedInvitation> m_linkedInvitation;
    std::function<void()> m_dismiss;
    InvitationCalls m_invitations = InvitationCalls::engine();

    // State.
    std::optional<VaultDestination> m_selectedDestination;
    bool m_isRestoring = false;
    bool m_isJoining = false;
    std::optional<QString> m_verificationCode;
    // "Check for Approval" found the owner had not approved yet.
    bool m_notApprovedYet = false;
    Qt::ApplicationState m_phase;
    // The connection's content last shown, to see what a redraw replaced.
    std::optional<Connection> m_shownConnection;

    ScreenActions* m_actions = nullptr;
    AppearanceTask m_codeTask;
    BoundDialog<bool> m_discardRequest;
    ChangeHandler<std::optional<VaultDestination>> m_destinationChange;
    ChangeHandler<Qt::ApplicationState> m_phaseChange;

    Form* m_form = nullptr;

    WrappingLabel* m_vaultValue = nullptr;
    WrappingLabel* m_locationValue = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    QWidget* m_backUpToRow = nullptr;
    WrappingLabel* m_backUpToValue = nullptr;

    FormSection* m_localNotice = nullptr;
    QWidget* m_signInPlace = nullptr;
    QPointer<CloudSignInView> m_signIn;
    FormSection* m_waiting = nullptr;
    CodeText* m_code = nullptr;
    QPushButton* m_copyCode = nullptr;
    QLabel* m_notApprovedNotice = nullptr;
    FormSection* m_pendingShare = nullptr;
    FormSection* m_invitation = nullptr;
    QPushButton* m_requestLinkedAccess = nullptr;
    FormSection* m_enable = nullptr;
    QPushButton* m_acceptInvitation = nullptr;
    QWidget* m_addDevice = nullptr;
    QWidget* m_joinVault = nullptr;
    BackedUpSections* m_backedUp = nullptr;

    FormSection* m_account = nullptr;
    QPushButton* m_copyAccountID = nullptr;
    BackupForms* m_forms = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_syncing = nullptr;
};

} // namespace tallykeep
