// CloudSignInView: the provider buttons over CloudSignIn, run through the screen kit's action
// wrapper with a busy flag. The sign-in's own task maps its failures to the texts the section
// shows, and calls the owner's success action itself, so that a sign-in that completes after
// the section went still reaches the owner.
#include "signin/CloudSignInView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>
#include <utility>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "errors/VaultError.h"
#include "kit/ScreenActions.h"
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

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

CloudSignInView::CloudSignInView(CloudAccount& account, CloudSignIn& signIn,
    std::function<void()> onSuccess, bool joiningInvitation, QWidget* parent)
    : FormSection({}, {}, parent)
    , m_account(account)
    , m_signIn(signIn)
    , m_onSuccess(std::move(onSuccess))
    , m_joiningInvitation(joiningInvitation)
    , m_actions(new ScreenActions(this, ScreenActions::BusyFlag::kept))
{
    setObjectName(QStringLiteral("cloudSignIn"));
    m_unavailable
        = secondaryText(QStringLiteral("Cloud sign-in is unavailable in this build."), this);
    m_unavailable->setObjectName(QStringLiteral("signInUnavailableText"));
    addRow(m_unavailable);

    m_google = new QPushButton(QStringLiteral("Continue with Google"), this);
    m_google->setObjectName(QStringLiteral("googleSignInButton"));
    m_google->setAutoDefault(false);
    connect(m_google, &QPushButton::clicked, this, [this] {
        CloudSignIn* signIn = &m_signIn;
        perform([signIn](CancellationToken token) {
            return signIn->signInWithGoogle(std::move(token));
        });
    });
    addRow(m_google);

    m_noProviders
        = secondaryText(QStringLiteral("Sign-in providers are unavailable in this build."), this);
    m_noProviders->setObjectName(QStringLiteral("noProvidersText"));
    addRow(m_noProviders);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("signingInRow"));
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(80);
    progressLayout->addWidget(spinner);
    progressLayout->addWidget(new QLabel(QStringLiteral("Signing in"), m_progress), 1);
    // The browser flow waits in another program: the user can give it up here.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_progress);
    cancel->setObjectName(QStringLiteral("cancelSignInButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { m_cancellation.cancel(); });
    progressLayout->addWidget(cancel);
    addRow(m_progress);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("signInErrorLabel"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: red;"));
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
    m_cancellation = CancellationSource();
    const CancellationToken token = m_cancellation.token();
    std::function<void()> onSuccess = m_onSuccess;
    m_actions->run([signIn = std::move(signIn), token, onSuccess] {
        return signInThenSucceed(signIn(token), onSuccess);
    });
}

void CloudSignInView::refresh()
{
    setHeader(m_joiningInvitation ? QStringLiteral("Sign in to request access")
                                  : QStringLiteral("Sign in to sync"));
    setFooter(m_joiningInvitation ? QStringLiteral("Use the account the owner invited.")
                                  : QStringLiteral("Signing in identifies your account. Restoring "
                                                   "a vault requires its recovery key."));
    const bool configured = m_account.config().has_value();
    const bool busy = m_actions->isBusy();
    m_unavailable->setVisible(!configured);
    m_google->setVisible(configured && m_signIn.offersGoogle());
    m_google->setEnabled(!busy);
    // Linux has no Sign in with Apple: the section never offers it, so Apple counts as not
    // enabled.
    m_noProviders->setVisible(configured && !m_signIn.offersGoogle());
    m_progress->setVisible(configured && busy);
    const std::optional<QString>& error = m_actions->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(configured && error.has_value());
}

} // namespace tallykeep
