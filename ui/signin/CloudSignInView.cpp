// CloudSignInView: the provider buttons over CloudSignIn, run through the screen kit's action
// wrapper with a busy flag. The sign-in's own task maps its failures to the texts the section
// shows, and calls the owner's success action itself, so that a sign-in that completes after
// the section went still reaches the owner.
#include "signin/CloudSignInView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/ClipboardLifetime.h"
#include "kit/CodeText.h"
#include "kit/CopyButton.h"
#include "kit/DesktopLinks.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenFocus.h"
#include "kit/ScreenServices.h"
#include "runtime/OperationCancelled.h"

namespace tallykeep {
namespace {

// A failure the section words with its own fixed text.
class SignInFailure : public std::runtime_error {
public:
    SignInFailure()
        : std::runtime_error(CloudSignInView::genericFailureMessage().toStdString())
    {
    }
};

QCoro::Task<void> signInThenSucceed(QCoro::Task<void> signIn, std::function<void()> onSuccess)
{
    try {
        co_await std::move(signIn);
    } catch (const VaultError&) {
        throw;
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        throw SignInFailure();
    }
    if (onSuccess) {
        onSuccess();
    }
}

} // namespace

CloudSignInView::CloudSignInView(const ScreenServices& services, std::function<void()> onSuccess,
    bool joiningInvitation, QWidget* parent)
    : FormSection({}, {}, parent)
    , m_services(services)
    , m_onSuccess(std::move(onSuccess))
    , m_joiningInvitation(joiningInvitation)
    , m_actions(new ScreenActions(this, ScreenActions::BusyFlag::kept))
{
    setObjectName(QStringLiteral("cloudSignIn"));
    m_unavailable
        = ScreenRows::secondaryText(QStringLiteral("Cloud sign-in is unavailable in this build."));
    m_unavailable->setObjectName(QStringLiteral("signInUnavailableText"));
    addRow(m_unavailable);

    m_google = ScreenRows::formButton(
        QStringLiteral("Continue with Google"), QStringLiteral("googleSignInButton"));
    connect(m_google, &QPushButton::clicked, this, [this] {
        CloudSignIn* signIn = &m_services.signIn;
        perform([signIn](CancellationToken token) {
            return signIn->signInWithGoogle(std::move(token));
        });
    });
    addRow(m_google);

    m_noProviders = ScreenRows::secondaryText(
        QStringLiteral("Sign-in providers are unavailable in this build."));
    m_noProviders->setObjectName(QStringLiteral("noProvidersText"));
    addRow(m_noProviders);

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("signingInRow"));
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* spinner = ScreenRows::progressRow(QStringLiteral("Signing in"), m_progress);
    spinner->show();
    progressLayout->addWidget(spinner, 1);
    // The browser flow waits in another program: the user can give it up here.
    m_cancel
        = ScreenRows::formButton(QStringLiteral("Cancel"), QStringLiteral("cancelSignInButton"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancellation.cancel(); });
    progressLayout->addWidget(m_cancel);
    addRow(m_progress);

    // The browser could not be opened: the page's address, for the user to open by hand while
    // the sign-in waits.
    m_unopened = new QWidget;
    m_unopened->setObjectName(QStringLiteral("unopenedPageRow"));
    auto* unopenedLayout = new QVBoxLayout(m_unopened);
    unopenedLayout->setContentsMargins(0, 0, 0, 0);
    unopenedLayout->addWidget(ScreenRows::secondaryText(
        QStringLiteral("The browser couldn\u2019t be opened. Copy this address into a browser to "
                       "sign in.")));
    m_address = new CodeText(QStringLiteral("signInAddress"));
    // Copied or selected, it lives as long as the button's copy.
    m_address->setSecret(m_services.pasteboard, ClipboardLifetime::handedOver);
    unopenedLayout->addWidget(m_address);
    DesktopLinks* desktop = m_services.desktop;
    unopenedLayout->addWidget(new CopyButton(QStringLiteral("Copy Address"),
        QStringLiteral("copySignInAddressButton"), m_services.pasteboard, m_services.clock,
        ClipboardLifetime::handedOver, [desktop]() -> std::optional<QString> {
            if (desktop && desktop->unopenedPage()) {
                return desktop->unopenedPage()->toString(QUrl::FullyEncoded);
            }
            return std::nullopt;
        }));
    addRow(m_unopened);
    if (desktop) {
        connect(desktop, &DesktopLinks::unopenedPageChanged, this, &CloudSignInView::refresh);
    }

    m_error = ScreenRows::errorLine();
    m_error->setObjectName(QStringLiteral("signInErrorLabel"));
    addRow(m_error);

    connect(m_actions, &ScreenActions::changed, this, &CloudSignInView::refresh);
    refresh();
}

QString CloudSignInView::genericFailureMessage()
{
    return QStringLiteral("Sign-in couldn\u2019t be completed. Try again.");
}

void CloudSignInView::setJoiningInvitation(bool joining)
{
    if (m_joiningInvitation != joining) {
        m_joiningInvitation = joining;
        refresh();
    }
}

bool CloudSignInView::isSigningIn() const
{
    return m_actions->isBusy();
}

std::optional<QString> CloudSignInView::errorMessage() const
{
    return m_actions->error();
}

void CloudSignInView::perform(std::function<QCoro::Task<void>(CancellationToken)> signIn)
{
    if (m_actions->isBusy()) {
        return;
    }
    if (m_services.desktop) {
        m_services.desktop->forgetUnopenedPage();
    }
    m_cancellation = CancellationSource();
    const CancellationToken token = m_cancellation.token();
    std::function<void()> onSuccess = m_onSuccess;
    m_actions->run([signIn = std::move(signIn), token, onSuccess] {
        return signInThenSucceed(signIn(token), onSuccess);
    });
    // The step shows its "Cancel" while the browser waits: that is where the keys go meanwhile.
    if (m_actions->isBusy()) {
        ScreenFocus::reveal(m_progress);
    }
}

void CloudSignInView::refresh()
{
    setHeader(m_joiningInvitation ? QStringLiteral("Sign in to request access")
                                  : QStringLiteral("Sign in to sync"));
    setFooter(m_joiningInvitation ? QStringLiteral("Use the account the owner invited.")
                                  : QStringLiteral("Signing in identifies your account. Restoring "
                                                   "a vault requires its recovery key."));
    const bool configured = m_services.account.config().has_value();
    const bool busy = m_actions->isBusy();
    m_unavailable->setVisible(!configured);
    m_google->setVisible(configured && m_services.signIn.offersGoogle());
    m_google->setEnabled(!busy);
    // Linux has no Sign in with Apple: the section never offers it, so Apple counts as not
    // enabled.
    m_noProviders->setVisible(configured && !m_services.signIn.offersGoogle());
    m_progress->setVisible(configured && busy);
    // Only while the sign-in it belongs to still waits.
    const DesktopLinks* desktop = m_services.desktop;
    const bool unopened = busy && desktop && desktop->unopenedPage();
    m_address->setText(
        unopened ? desktop->unopenedPage()->toString(QUrl::FullyEncoded) : QString());
    const bool appeared = unopened && m_unopened->isHidden();
    m_unopened->setVisible(unopened);
    if (appeared) {
        // The address to copy by hand is what the person needs next.
        ScreenFocus::bringIntoView(m_unopened);
    }
    ScreenRows::setError(m_error, configured ? m_actions->error() : std::nullopt);
}

} // namespace tallykeep
