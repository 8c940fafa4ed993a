// VaultInvitationLinkView: the sheet a managed-vault invitation link opens. A managed vault can
// only be joined into an empty vault on this computer, so the sheet settles which vault receives
// the invitation: the selected one when it qualifies, else a new empty vault the user names
// here. From then on the sheet is the backup screen of that vault with the invitation linked;
// it never goes back to choosing.
#pragma once

#include <QDialog>
#include <QPointer>

#include "managed/ManagedInvitation.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tallykeep {

class AuthenticatorVault;
class BackupView;
class ScreenActions;
class VaultLibrary;
struct ScreenServices;

class VaultInvitationLinkView : public QDialog {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 455;
    static constexpr int minimumHeight = 370;

    // The library must outlive the sheet.
    VaultInvitationLinkView(
        VaultLibrary& library, ManagedInvitation invitation, QWidget* parent = nullptr);

    // What the backup screen needs besides the library; must outlive the sheet. Without them the
    // sheet settles the vault but shows no backup screen for it.
    void setScreenServices(const ScreenServices* services) { m_screenServices = services; }

    const ManagedInvitation& invitation() const noexcept { return m_invitation; }
    // The vault that receives the invitation, once settled.
    AuthenticatorVault* target() const;
    // The backup screen of the target, once it is shown.
    BackupView* backupView() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildForm();
    void createEmptyVault();
    void link(AuthenticatorVault* vault);

    VaultLibrary& m_library;
    const ManagedInvitation m_invitation;
    const ScreenServices* m_screenServices = nullptr;
    QPointer<AuthenticatorVault> m_target;
    QPointer<BackupView> m_backupView;

    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_createButton = nullptr;
    QLabel* m_error = nullptr;
    ScreenActions* m_actions = nullptr;
};

} // namespace tallykeep
