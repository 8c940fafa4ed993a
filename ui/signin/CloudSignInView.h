// CloudSignInView: the form section through which the user signs in to the app's cloud account,
// embedded by the screens that need an account. It offers the providers this build and this
// platform have (on Linux, Google in the browser; there is no Sign in with Apple), shows that a
// sign-in is under way and lets the user give it up, shows the sign-in page's address to copy
// into a browser when the browser could not be opened, shows one line for a failure, and calls
// its owner's success action once the account holds a session. It holds view state only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "kit/FormSection.h"
#include "runtime/CancellationToken.h"

class QLabel;
class QPushButton;

namespace tallykeep {

class CodeText;
class ScreenActions;
struct ScreenServices;

class CloudSignInView : public FormSection {
    Q_OBJECT

public:
    // The services must outlive the view. onSuccess runs on the main thread after every
    // successful sign-in, before the busy state ends, also when the view is gone by then.
    CloudSignInView(const ScreenServices& services, std::function<void()> onSuccess,
        bool joiningInvitation, QWidget* parent = nullptr);

    // Changes only the header and footer texts.
    void setJoiningInvitation(bool joining);

    bool isSigningIn() const;
    std::optional<QString> errorMessage() const;

    // The text shown for a failure that is neither a VaultError nor a cancellation.
    static QString genericFailureMessage();

private:
    void perform(std::function<QCoro::Task<void>(CancellationToken)> signIn);
    void refresh();

    const ScreenServices& m_services;
    std::function<void()> m_onSuccess;
    bool m_joiningInvitation = false;
    ScreenActions* m_actions = nullptr;
    CancellationSource m_cancellation;

    QLabel* m_unavailable = nullptr;
    QPushButton* m_google = nullptr;
    QLabel* m_noProviders = nullptr;
    QWidget* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_unopened = nullptr;
    CodeText* m_address = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace tallykeep
