// CloudKitInvitationLinkView: the sheet an opened iCloud invitation link presents. It finds, among
// the vaults of this computer, the one whose share request the link's ticket answers (from the
// vault files alone), asks for sign-in when the account is signed out, and opens the shared
// vault into that vault with one button; on success the window switches to the vault and the
// sheet closes. It has no input fields: everything it needs is in the ticket and in that vault.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitShareTicket.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tallykeep {

class AuthenticatorVault;
class Form;
class FormSection;
class ScreenActions;
class VaultLibrary;
class WrappingLabel;
struct ScreenServices;

class CloudKitInvitationLinkView : public QDialog {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 455;
    static constexpr int minimumHeight = 350;

    // Builds the sign-in section shown while the account is signed out; it calls the given
    // action after a successful sign-in. Null: no sign-in section.
    using SignInSection = std::function<QWidget*(std::function<void()> onSuccess)>;

    // The library and the services must outlive the sheet.
    CloudKitInvitationLinkView(VaultLibrary& library, CloudKitShareTicket ticket,
        const ScreenServices& services, SignInSection signIn, QWidget* parent = nullptr);

    const CloudKitShareTicket& ticket() const noexcept { return m_ticket; }
    AuthenticatorVault* target() const;
    const std::optional<QString>& error() const;
    bool isOpening() const;

    // Interactive dismissal (Escape, the window's close button) does nothing while opening.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void lookUp();
    void refresh();
    void accept(AuthenticatorVault* vault);

    // The share opened into the vault, then the vault selected: the window shows it before the
    // sheet closes.
    static QCoro::Task<void> acceptTask(QPointer<VaultLibrary> library,
        QPointer<AuthenticatorVault> vault, CloudKitShareTicket ticket);

    VaultLibrary& m_library;
    const CloudKitShareTicket m_ticket;
    const ScreenServices& m_services;
    SignInSection m_signInSection;
    QPointer<AuthenticatorVault> m_target;
    // Its busy flag is the sheet's "opening".
    ScreenActions* m_actions = nullptr;

    Form* m_form = nullptr;
    QPushButton* m_cancel = nullptr;
    FormSection* m_vaultSection = nullptr;
    WrappingLabel* m_vaultName = nullptr;
    QLabel* m_unavailable = nullptr;
    QWidget* m_signIn = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_errorLine = nullptr;
    QWidget* m_progress = nullptr;
};

} // namespace tallykeep
