// BackupView: the "Backup & Sync" screen of one vault. It shows where the vault is stored, lets
// the user pick the backup destination of a vault still on this device, shows the signed-in
// account (copy its id, sign out), and in its middle whatever the vault's progress with its
// destination calls for: a notice that the build has no backend for it, the sign-in section, the
// wait for a managed-vault owner's approval, a pending iCloud share request, the sections of a
// backed-up vault (sync, recovery key, links to the owner's screens), the request for access of
// an opened invitation link, or enabling and restoring a backup. Below that the forms for typing
// an invitation or a recovery key, the error line and the syncing state.
//
// It holds view state only: every action calls the vault model, the library or the cloud
// account, through the screen kit's action wrapper (no busy flag: the form is disabled while the
// vault syncs instead), and the screen redraws whenever what it reads of them changes.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/InvitationCalls.h"
#include "kit/AppearanceTask.h"
#include "kit/BoundDialog.h"
#include "kit/ChangeHandler.h"
#include "kit/NavigationPage.h"
#include "managed/ManagedInvitation.h"
#include "vault/VaultDestination.h"

class QComboBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tallykeep {

class AuthenticatorVault;
class CloudSignInView;
class Form;
class FormSection;
class NavigationLink;
class PeriodicTimer;
class ScreenActions;
class VaultLibrary;
struct ScreenServices;

class BackupView : public NavigationPage {
    Q_OBJECT

public:
    // What the middle of the form shows; the first that applies, in this order.
    enum class Connection {
        localNotice,
        signIn,
        waitingForApproval,
        pendingShare,
        backedUp,
        invitation,
        enable,
    };

    // How long copied texts stay on the clipboard.
    static constexpr double secretLifetime = 60;
    static constexpr double accountIDLifetime = 120;

    // The vault, the library and the services must outlive the screen. linkedInvitation: the
    // invitation of an opened invitation link, none when opened from the codes window. dismiss
    // closes whatever presents the screen.
    BackupView(AuthenticatorVault& vault, VaultLibrary& library, const ScreenServices& services,
        std::optional<ManagedInvitation> linkedInvitation, std::function<void()> dismiss,
        QWidget* parent = nullptr);
    ~BackupView() override;

    AuthenticatorVault& vault() const noexcept { return m_vault; }
    // The destination the screen works on, read afresh on every call.
    VaultDestination destination() const;
    Connection connection() const;
    const std::optional<ManagedInvitation>& linkedInvitation() const noexcept
    {
        return m_linkedInvitation;
    }
    const std::optional<VaultDestination>& selectedDestination() const noexcept
    {
        return m_selectedDestination;
    }
    const std::optional<QString>& verificationCode() const noexcept { return m_verificationCode; }
    bool isShowingKey() const noexcept { return m_showingKey; }
    // The message of the last failed action.
    std::optional<QString> error() const;
    // The runs of the verification-code task so far.
    int verificationCodeRuns() const noexcept { return m_codeTask.runs(); }

    // The engine's by default.
    void setInvitationCalls(InvitationCalls calls) { m_invitations = std::move(calls); }

    // The display name of a destination.
    static QString nameOf(VaultDestination destination);

public slots:
    // The window's phase; the application's state unless a test says otherwise.
    void setPhase(Qt::ApplicationState phase);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildStorage();
    void buildConnection();
    void buildBackedUp();
    void buildForms();

    void refresh();
    void refreshStorage(VaultDestination stored, VaultDestination working);
    void refreshConnection(Connection shown, VaultDestination stored, VaultDestination working);
    void refreshBackedUp();
    void refreshLastSynced();

    void selectDestination(VaultDestination destination);
    void destinationChanged();
    void phaseChanged(Qt::ApplicationState phase);
    QVariant verificationCodeKey() const;
    void setVerificationCode(std::optional<QString> code);
    static QCoro::Task<void> loadVerificationCode(
        CancellationToken cancellation, QPointer<BackupView> view);

    void copy(const QString& text, double lifetime);
    // A link to one of the screens this one pushes; it opens nothing until that screen exists.
    NavigationLink* link(const QIcon& icon, const QString& text, const char* objectName,
        std::function<NavigationPage*()> destination);

    // Actions.
    void signOut();
    void requestAccessWithCode();
    void restoreCodes();
    void enableBackup();
    void checkForApproval();
    void discardRequest();
    void requestLinkedAccess();
    void syncNow();

    AuthenticatorVault& m_vault;
    VaultLibrary& m_library;
    const ScreenServices& m_services;
    const std::optional<ManagedInvitation> m_linkedInvitation;
    std::function<void()> m_dismiss;
    InvitationCalls m_invitations = InvitationCalls::engine();

    // State.
    bool m_showingKey = false;
    std::optional<VaultDestination> m_selectedDestination;
    bool m_isRestoring = false;
    bool m_isJoining = false;
    std::optional<QString> m_verificationCode;
    Qt::ApplicationState m_phase;

    ScreenActions* m_actions = nullptr;
    AppearanceTask m_codeTask;
    BoundDialog<bool> m_discardRequest;
    ChangeHandler<std::optional<VaultDestination>> m_destinationChange;
    ChangeHandler<Qt::ApplicationState> m_phaseChange;
    std::unique_ptr<PeriodicTimer> m_lastSyncedTimeline;

    Form* m_form = nullptr;
    QPushButton* m_done = nullptr;

    FormSection* m_storage = nullptr;
    QLabel* m_vaultValue = nullptr;
    QLabel* m_locationValue = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    QWidget* m_backUpToRow = nullptr;
    QLabel* m_backUpToValue = nullptr;

    FormSection* m_localNotice = nullptr;
    QWidget* m_signInPlace = nullptr;
    QPointer<CloudSignInView> m_signIn;
    FormSection* m_waiting = nullptr;
    QLabel* m_codeLabel = nullptr;
    QPushButton* m_copyCode = nullptr;
    FormSection* m_pendingShare = nullptr;
    FormSection* m_invitation = nullptr;
    QPushButton* m_requestLinkedAccess = nullptr;
    FormSection* m_enable = nullptr;
    QPushButton* m_acceptInvitation = nullptr;
    QWidget* m_addDevice = nullptr;
    QWidget* m_joinVault = nullptr;

    QWidget* m_backedUp = nullptr;
    QWidget* m_lastSyncedRow = nullptr;
    QLabel* m_lastSyncedValue = nullptr;
    FormSection* m_recovery = nullptr;
    QLabel* m_keyLabel = nullptr;
    QPushButton* m_copyKey = nullptr;
    QPushButton* m_toggleKey = nullptr;
    FormSection* m_access = nullptr;
    FormSection* m_cloudKitOwner = nullptr;
    FormSection* m_sharing = nullptr;
    QLabel* m_yourAccessValue = nullptr;

    FormSection* m_account = nullptr;
    QPushButton* m_copyAccountID = nullptr;
    FormSection* m_accept = nullptr;
    QLineEdit* m_invitationCode = nullptr;
    QPushButton* m_requestAccess = nullptr;
    FormSection* m_restore = nullptr;
    QLineEdit* m_restoreKey = nullptr;
    QPushButton* m_restoreCodes = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_syncing = nullptr;
};

} // namespace tallykeep
