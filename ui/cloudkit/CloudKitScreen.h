// CloudKitScreen: what the iCloud screens pushed from the backup screen have in common: a form of
// the screen's sections with a progress row and the error line beneath them, the screen kit's
// action wrapper with a busy flag (one action at a time, the form disabled meanwhile, the focus
// placed when it ends), a redraw whenever the vault's file changes, and going back to the screen
// below.
#pragma once

#include <QString>
#include <optional>

#include "kit/NavigationPage.h"

class QLabel;

namespace tallykeep {

class AuthenticatorVault;
class Form;
class ScreenActions;
struct ScreenServices;

class CloudKitScreen : public NavigationPage {
    Q_OBJECT

public:
    // Whether an action (or the screen's own loading) runs; the form is disabled meanwhile.
    virtual bool isWorking() const;

protected:
    // The vault and the services must outlive the screen. The subclass builds its sections into
    // form(), then calls finishForm.
    CloudKitScreen(AuthenticatorVault& vault, const ScreenServices& services,
        const QString& objectName, const QString& title, QWidget* parent = nullptr);

    // Adds the progress row and the error line below the sections and draws the screen.
    void finishForm(const QString& progressLabel);

    // Redraws the status rows, then the sections through refreshSections.
    void refresh();
    virtual void refreshSections() = 0;
    // Back to the screen below, when this screen is still the one on top.
    void dismiss();
    // Puts a code the screen hands to another device or person on the clipboard, for as long
    // as such codes stay there.
    void copyHandedOver(const QString& text) const;

    Form* form() const noexcept { return m_form; }
    ScreenActions& actions() const noexcept { return *m_actions; }

    AuthenticatorVault& m_vault;
    const ScreenServices& m_services;

private:
    Form* m_form = nullptr;
    ScreenActions* m_actions = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_error = nullptr;
};

// The verification code of a request, or none when it cannot be computed (nothing is reported
// then: the rows that would show it are left out).
template <class Request> std::optional<QString> verificationCodeOf(const Request& request)
{
    try {
        return QString::fromStdString(request.verificationCode());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tallykeep
