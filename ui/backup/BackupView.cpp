// BackupView: every part of the form is built once and shown, hidden and filled in by refresh(),
// which runs whenever the vault, the account or the screen's own state changes. Parts whose
// state must start afresh when they come back (the sign-in section) are built anew instead.
#include "backup/BackupView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "backup/BackedUpSections.h"
#include "backup/BackupForms.h"
#include "backup/RecoveryKeySection.h"
#include "cloudkit/CloudKitAddDeviceView.h"
#include "cloudkit/CloudKitShareRecipientView.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/ClipboardLifetime.h"
#include "kit/CodeText.h"
#include "kit/CopyButton.h"
#include "kit/FormSection.h"
#include "kit/NavigationLink.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenFocus.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "kit/WrappingLabel.h"
#include "runtime/OperationCancelled.h"
#include "signin/CloudSignInView.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

using ButtonRole = ScreenRows::ButtonRole;

// Runs the backup screen as a loop: facts() gathers the state of vault, account and screen,
// BackupContent::of() decides from it what to show, and refresh() applies that to the widgets. The
// user's actions run through m_actions, whose change signal, like those of the vault and the
// account, leads back to refresh(). Beside the loop, m_codeTask loads the verification code of a
// pending invitation, and two observers drop typed text when the destination changes and hide the
// recovery key when the application stops being active.
FormSection* section(const char* objectName, const QString& header = {}, const QString& footer = {})
{
    auto* result = new FormSection(header, footer);
    result->setObjectName(QLatin1String(objectName));
    return result;
}

QPushButton* button(const QString& text, const char* objectName, ButtonRole role = {})
{
    return ScreenRows::formButton(text, QLatin1String(objectName), role);
}

NavigationLink* link(Symbol symbol, const QString& text, const char* objectName,
    NavigationStack::Destination destination)
{
    auto* result = new NavigationLink(symbolIcon(symbol), text, std::move(destination));
    result->setObjectName(QLatin1String(objectName));
    return result;
}

QCoro::Task<void> signOutOf(VaultLibrary* library, CloudSignIn* signIn)
{
    // A keychain that keeps the saved session throws here, before anything else changed.
    library->accountDidSignOut();
    signIn->signOutProviders();
    // Nothing here waits. This statement makes the function a coroutine, so an exception from the
    // calls above is kept in the returned task and comes out when that is awaited, not at the
    // call.
    co_return;
}

QCoro::Task<void> acceptTyped(
    VaultLibrary* library, QPointer<AuthenticatorVault> vault, std::string text)
{
    // Parsed inside the coroutine, so an exception from it travels in the task just as one from
    // the acceptance does. The parameters are taken by value because the coroutine's frame must
    // own them across the co_await.
    ManagedInvitation invitation = ManagedInvitation::parse(text);
    auto accepted = library->acceptInvitation(std::move(invitation), vault.data());
    co_await std::move(accepted);
}

QCoro::Task<void> acceptLinked(
    VaultLibrary* library, QPointer<AuthenticatorVault> vault, ManagedInvitation invitation)
{
    // The button may have been drawn before the vault changed.
    if (!vault || !vault->canAcceptInvitation()) {
        // A vault deleted in the meantime is reported in the same way as one that can no longer
        // accept, and acceptInvitation() is not called in either case.
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
    auto accepted = library->acceptInvitation(std::move(invitation), vault.data());
    co_await std::move(accepted);
}

QCoro::Task<void> discard(InvitationCalls calls, QPointer<AuthenticatorVault> vault)
{
    // With the vault gone there is no request left to clear, so the task simply finishes without
    // an error.
    if (vault) {
        calls.discardInvitation(*vault);
    }
    co_return;
}

} // namespace

BackupView::BackupView(AuthenticatorVault& vault, VaultLibrary& library,
    const ScreenServices& services, std::optional<ManagedInvitation> linkedInvitation,
    std::function<void()> dismiss, QWidget* parent)
    : NavigationPage(parent)
    , m_vault(vault)
    , m_library(library)
    , m_services(services)
    , m_linkedInvitation(std::move(linkedInvitation))
    , m_dismiss(std::move(dismiss))
    , m_phase(QGuiApplication::applicationState())
    , m_actions(new ScreenActions(this))
    , m_codeTask([this](CancellationToken cancellation) {
        // The coroutine gets a QPointer instead of this, so that after its wait it can tell
        // whether the view still exists.
        return loadVerificationCode(std::move(cancellation), QPointer<BackupView>(this));
    })
    , m_discardRequest(
          this, QStringLiteral("clearRequestConfirmation"),
          [](const bool&) {
              return BoundDialog<bool>::Content { QStringLiteral("Clear this request?"),
                  QStringLiteral("This clears the request from this device. The owner can still "
                                 "cancel the invitation."),
                  QStringLiteral("Clear Request"), true };
          },
          [this](const bool&) { discardRequest(); }, [this] { refresh(); })
    , m_destinationChange([this](const std::optional<VaultDestination>&) { destinationChanged(); })
    , m_phaseChange([this](const Qt::ApplicationState& phase) { phaseChanged(phase); })
{
    setObjectName(QStringLiteral("backupView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    m_form->setObjectName(QStringLiteral("backupForm"));
    layout->addWidget(m_form);

    // Not part of the form: it stays enabled while the vault syncs. Not the default button
    // either: Return in a field must never close the sheet over what was typed.
    QPushButton* done = button(QStringLiteral("Done"), "doneButton");
    connect(done, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a page built without a callback needs this
        // check.
        if (m_dismiss) {
            m_dismiss();
        }
    });
    addToolbarItem(done, Placement::confirmation);

    buildStorage();
    buildConnection();
    buildAccount();
    m_forms = new BackupForms;
    m_form->addWidget(m_forms);
    connect(m_forms, &BackupForms::requestAccess, this, &BackupView::requestAccessWithCode);
    connect(m_forms, &BackupForms::restoreCodes, this, &BackupView::restoreCodes);

    m_error = ScreenRows::errorLine();
    m_form->addStatusRow(m_error);
    m_syncing = m_form->addStatusRow(ScreenRows::progressRow(QStringLiteral("Syncing backup")));
    m_syncing->setObjectName(QStringLiteral("syncingRow"));

    connect(m_actions, &ScreenActions::changed, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::isReadyChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::isSyncingChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::syncErrorChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::lastSyncChanged, this, &BackupView::refresh);
    connect(&m_services.account, &CloudAccount::sessionChanged, this, &BackupView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &BackupView::setPhase);
    // Has to come last: refresh() writes to widgets from all the build steps above, as well as to
    // the forms, the error line and the syncing row.
    refresh();
}

BackupView::~BackupView() = default;

void BackupView::buildStorage()
{
    FormSection* storage = m_form->addSection(section("storageSection", QStringLiteral("Storage")));
    m_vaultValue = storage->addValueRow(QStringLiteral("Vault")).value;
    m_vaultValue->setObjectName(QStringLiteral("vaultValue"));
    m_locationValue = storage->addValueRow(QStringLiteral("Location")).value;
    m_locationValue->setObjectName(QStringLiteral("locationValue"));

    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("destinationPicker"));
    // Only the user's choice sets the picked destination; refresh() only shows it.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_picker->itemData(index);
        // An entry without data gives an invalid QVariant, which toInt() would turn into 0 and so
        // into a destination nobody chose.
        if (value.isValid()) {
            selectDestination(static_cast<VaultDestination>(value.toInt()));
        }
    });
    m_pickerRow = storage->addLabelledRow(QStringLiteral("Back up to"), m_picker);
    m_pickerRow->setObjectName(QStringLiteral("pickerRow"));
    // Bears the same label as the picker row on purpose: one row lets the user choose the
    // destination, the other just states it. refreshStorage() decides the visibility of each.
    const FormSection::ValueRow backUpTo = storage->addValueRow(QStringLiteral("Back up to"));
    m_backUpToRow = backUpTo.row;
    m_backUpToRow->setObjectName(QStringLiteral("backUpToRow"));
    m_backUpToValue = backUpTo.value;
    m_backUpToValue->setObjectName(QStringLiteral("backUpToValue"));
}

void BackupView::buildConnection()
{
    AuthenticatorVault* vault = &m_vault;
    VaultLibrary* library = &m_library;
    const ScreenServices* services = &m_services;
    // A factory, not a page: the view is built when the link calls for it, and both links that
    // lead to it hold a copy. It captures plain pointers, so the vault, the library and the
    // services must outlive the links.
    const NavigationStack::Destination recipientShare = [vault, library, services] {
        return new CloudKitShareRecipientView(*vault, *library, *services);
    };

    m_localNotice
        = m_form->addSection(section("localNoticeSection", QStringLiteral("Local vault")));
    auto* notice = new WrappingLabel;
    notice->setObjectName(QStringLiteral("localNoticeText"));
    notice->setFullText(QStringLiteral("This build can use the codes saved on this device. Cloud "
                                       "backup for this location is unavailable."));
    m_localNotice->addRow(notice);

    // An empty holder that keeps the sign-in section's position in the form while the section
    // itself comes and goes. It also gives signOut() a lasting widget to hand over for the focus,
    // since the section may not exist yet at that time.
    m_signInPlace = m_form->addWidget(new QWidget);
    m_signInPlace->setObjectName(QStringLiteral("signInPlace"));
    auto* signInLayout = new QVBoxLayout(m_signInPlace);
    signInLayout->setContentsMargins(0, 0, 0, 0);

    m_waiting = m_form->addSection(section("waitingSection", QStringLiteral("Waiting for Approval"),
        QStringLiteral("Compare this verification code with the owner. Once approved, check here "
                       "to open the vault.")));
    m_code = new CodeText(QStringLiteral("verificationCodeLabel"));
    // Copied or selected, as secret as with the button.
    m_code->setSecret(m_services.pasteboard, ClipboardLifetime::secret);
    m_waiting->addRow(m_code);
    CodeText* code = m_code;
    // The code as the row shows it.
    m_copyCode = new CopyButton(QStringLiteral("Copy Verification Code"),
        QStringLiteral("copyVerificationCodeButton"), m_services.pasteboard, m_services.clock,
        ClipboardLifetime::secret, [code]() -> std::optional<QString> { return code->text(); });
    m_waiting->addRow(m_copyCode);
    QPushButton* check = button(QStringLiteral("Check for Approval"), "checkApprovalButton");
    connect(check, &QPushButton::clicked, this, &BackupView::checkForApproval);
    m_waiting->addRow(check);
    m_notApprovedNotice = ScreenRows::noticeLine();
    m_notApprovedNotice->setObjectName(QStringLiteral("notApprovedNotice"));
    m_waiting->addRow(m_notApprovedNotice);
    QPushButton* clear
        = button(QStringLiteral("Clear Request"), "clearRequestButton", ButtonRole::destructive);
    // Raises the question and no more. The request is cleared by discardRequest(), which runs once
    // the dialog is confirmed.
    connect(clear, &QPushButton::clicked, this, [this] { m_discardRequest.set(true); });
    m_waiting->addRow(clear);

    m_pendingShare = m_form->addSection(section("pendingShareSection", QStringLiteral("Sharing")));
    m_pendingShare->addRow(link(Symbol::addPerson, QStringLiteral("Join an iCloud Vault"),
        "pendingShareLink", recipientShare));

    m_backedUp = new BackedUpSections(m_vault, m_services);
    m_form->addWidget(m_backedUp);
    connect(&m_backedUp->recoveryKey(), &RecoveryKeySection::showingKeyChanged, this,
        &BackupView::refresh);
    connect(m_backedUp, &BackedUpSections::syncRequested, this, &BackupView::syncNow);

    m_invitation = m_form->addSection(section("invitationSection", {},
        QStringLiteral("Use the account the owner invited. The owner must approve this device "
                       "before the vault opens.")));
    m_requestLinkedAccess = button(QStringLiteral("Request Access"), "requestLinkedAccessButton");
    connect(m_requestLinkedAccess, &QPushButton::clicked, this, &BackupView::requestLinkedAccess);
    m_invitation->addRow(m_requestLinkedAccess);

    m_enable = m_form->addSection(section("enableSection"));
    QPushButton* enable = button(QStringLiteral("Enable Encrypted Backup"), "enableBackupButton");
    connect(enable, &QPushButton::clicked, this, &BackupView::enableBackup);
    m_enable->addRow(enable);
    QPushButton* restore
        = button(QStringLiteral("Restore Existing Backup"), "restoreExistingBackupButton");
    connect(restore, &QPushButton::clicked, this, [this] {
        // Setting one flag and clearing the other lets the two forms replace each other; text
        // typed in the form that closes stays in its field. refresh() must run before reveal(),
        // because the form may be hidden until then and a hidden field can't take the focus.
        m_isJoining = false;
        m_isRestoring = true;
        refresh();
        ScreenFocus::reveal(m_forms->restoreForm());
    });
    m_enable->addRow(restore);
    m_acceptInvitation = button(QStringLiteral("Accept Invitation"), "acceptInvitationButton");
    connect(m_acceptInvitation, &QPushButton::clicked, this, [this] {
        m_isRestoring = false;
        m_isJoining = true;
        refresh();
        ScreenFocus::reveal(m_forms->acceptForm());
    });
    m_enable->addRow(m_acceptInvitation);
    m_addDevice = m_enable->addRow(link(Symbol::computer, QStringLiteral("Add This Device"),
        "addThisDeviceLink", [vault, library, services] {
            return new CloudKitAddDeviceView(*vault, *library, *services);
        }));
    m_joinVault = m_enable->addRow(link(Symbol::addPerson, QStringLiteral("Join an iCloud Vault"),
        "joinICloudVaultLink", recipientShare));
}

void BackupView::buildAccount()
{
    m_account = m_form->addSection(section("accountSection"));
    CloudAccount* account = &m_services.account;
    m_copyAccountID = new CopyButton(QStringLiteral("Copy My Account ID"),
        QStringLiteral("copyAccountIDButton"), m_services.pasteboard, m_services.clock,
        ClipboardLifetime::handedOver, [account]() -> std::optional<QString> {
            // Read from the account each time the button asks, not fixed when the button is built,
            // so the ID follows a change of account. Without a session there is nothing to copy.
            if (const auto& session = account->session()) {
                return QString::fromStdString(session->uid);
            }
            return std::nullopt;
        });
    m_account->addRow(m_copyAccountID);
    QPushButton* signOutButton
        = button(QStringLiteral("Sign Out"), "signOutButton", ButtonRole::destructive);
    connect(signOutButton, &QPushButton::clicked, this, &BackupView::signOut);
    m_account->addRow(signOutButton);
}

// Collects plain values and changes nothing, so what is shown follows from one snapshot. New state
// that should affect the screen has to be added here, and its changes must also lead to refresh(),
// or the screen stays as it was.
BackupFacts BackupView::facts() const
{
    const LocalVault& local = m_vault.local();
    BackupFacts facts;
    facts.stored = local.destination();
    facts.pendingInvite = local.pendingInvite.has_value();
    facts.pendingShare = local.pendingCloudKitShare.has_value();
    facts.linkedInvitation = m_linkedInvitation.has_value();
    facts.selected = m_selectedDestination;
    facts.available = m_vault.availableDestinations();
    // The two tests are independent, so a destination can end up in both lists, in one or in
    // neither. Both lists keep the order of allVaultDestinations.
    for (const VaultDestination destination : allVaultDestinations) {
        if (m_vault.isConfigured(destination)) {
            facts.configured.push_back(destination);
        }
        if (m_vault.requiresSignIn(destination)) {
            facts.needSignIn.push_back(destination);
        }
    }
    facts.signedIn = m_services.account.session().has_value();
    facts.supportsInvitations = m_vault.supportsInvitations();
    facts.joining = m_isJoining;
    facts.restoring = m_isRestoring;
    facts.syncing = m_vault.isSyncing();
    return facts;
}

BackupContent BackupView::content() const
{
    return BackupContent::of(facts());
}

bool BackupView::isShowingKey() const
{
    return m_backedUp->recoveryKey().isShowingKey();
}

std::optional<QString> BackupView::error() const
{
    return m_actions->error();
}

void BackupView::refresh()
{
    // Worked out once and handed to both helpers, so that all parts of the screen are set from the
    // same state.
    const BackupContent shown = content();
    setWindowTitle(shown.title);
    m_form->content()->setEnabled(shown.formEnabled);
    refreshStorage(shown);
    refreshConnection(shown);
    m_account->setVisible(shown.accountSection);
    m_copyAccountID->setVisible(shown.copyAccountID);
    m_forms->setShown(shown.acceptForm, shown.restoreForm);

    // The screen's own error first; a background sync's when it has none.
    ScreenRows::setError(m_error, m_actions->error() ? m_actions->error() : m_vault.syncError());
    m_syncing->setVisible(m_vault.isSyncing());
    // Passed on with each refresh, so that the task learns when the invitation or the account
    // changes. It stands last because loadVerificationCode() can call refresh() again through
    // setVerificationCode(): by then this pass has no older values left to write over the newer
    // ones.
    m_codeTask.setKey(verificationCodeKey());
}

void BackupView::refreshStorage(const BackupContent& shown)
{
    m_vaultValue->setName(QString::fromStdString(m_vault.summary().name));
    m_locationValue->setFullText(destinationName(m_vault.local().destination()));
    if (shown.picker) {
        const std::vector<VaultDestination> available = m_vault.availableDestinations();
        // The items are rebuilt just when they differ, as clearing them on each refresh would
        // disturb a list the user has open. If the picker holds values 0 and 2 and the vault
        // offers 0 and 1, the counts match, index 1 differs and the list is rebuilt. Comparing the
        // counts first also keeps available[index] within range.
        bool same = m_picker->count() == static_cast<int>(available.size());
        for (int index = 0; same && index < m_picker->count(); ++index) {
            same = m_picker->itemData(index).toInt() == static_cast<int>(available[index]);
        }
        if (!same) {
            m_picker->clear();
            for (const VaultDestination destination : available) {
                m_picker->addItem(destinationName(destination), static_cast<int>(destination));
            }
        }
        // Selecting from code does not emit activated, so this does not come back as a choice by
        // the user. If the destination is not among the items, findData() gives -1 and the picker
        // shows no selection.
        m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(shown.destination)));
    }
    m_pickerRow->setVisible(shown.picker);
    m_backUpToValue->setFullText(destinationName(shown.destination));
    m_backUpToRow->setVisible(shown.backUpTo.has_value());
}

// Maps each Connection to the widget that shows it. refreshConnection() uses the result without a
// null check, so a new enumerator needs a case here; with no default label, the compiler can warn
// when one is left out.
QWidget* BackupView::partOf(Connection connection) const
{
    switch (connection) {
    case Connection::localNotice:
        return m_localNotice;
    case Connection::signIn:
        return m_signInPlace;
    case Connection::waitingForApproval:
        return m_waiting;
    case Connection::pendingShare:
        return m_pendingShare;
    case Connection::backedUp:
        return m_backedUp;
    case Connection::invitation:
        return m_invitation;
    case Connection::enable:
        return m_enable;
    }
    return nullptr;
}

void BackupView::refreshConnection(const BackupContent& shown)
{
    // Whatever the vault or the account did, when the part that had the focus gives way (a
    // sign-in done, an approval found), the focus goes on to what replaced it.
    const QWidget* focus = window()->focusWidget();
    // Decided before anything is hidden, since hiding a focused widget moves the focus away. On
    // the first refresh m_shownConnection is empty, so opening the screen does not pull the focus.
    // Nor does a change of part while the focus is elsewhere, such as in the destination picker.
    const bool replacing = m_shownConnection && *m_shownConnection != shown.connection
        && focus != nullptr && partOf(*m_shownConnection)->isAncestorOf(focus);
    // Must follow the comparison above, which needs the connection of the previous refresh.
    m_shownConnection = shown.connection;

    m_localNotice->setVisible(shown.connection == Connection::localNotice);

    const bool signIn = shown.connection == Connection::signIn;
    if (signIn && !m_signIn) {
        // Built anew each time it comes back, with its state at its initial values.
        VaultLibrary* library = &m_library;
        m_signIn = new CloudSignInView(
            m_services, [library] { library->accountDidSignIn(); }, shown.signInForInvitation,
            m_signInPlace);
        m_signInPlace->layout()->addWidget(m_signIn);
    } else if (!signIn && m_signIn) {
        // The refresh may have been set off by this very section, through its sign-in callback, so
        // its code can still be on the call stack. deleteLater() waits for the event loop, hide()
        // takes it off the screen at once, and m_signIn is cleared first so that a nested
        // refresh() does not touch it.
        CloudSignInView* gone = m_signIn;
        m_signIn = nullptr;
        gone->hide();
        gone->deleteLater();
    }
    if (m_signIn) {
        // A section that stays up is not rebuilt, so this is how it learns that the sign-in has
        // begun or ceased to be for an invitation.
        m_signIn->setJoiningInvitation(shown.signInForInvitation);
    }
    m_signInPlace->setVisible(signIn);

    const bool waiting = shown.connection == Connection::waitingForApproval;
    m_waiting->setVisible(waiting);
    // Leaving the waiting part forgets the answer for good. Otherwise a later request would open
    // with the notice from an earlier check.
    m_notApprovedYet = m_notApprovedYet && waiting;
    ScreenRows::setNotice(m_notApprovedNotice,
        m_notApprovedYet
            ? std::optional<QString>(QStringLiteral("The owner hasn\u2019t approved this device "
                                                    "yet. Check again once they have."))
            : std::nullopt);
    // Emptied as well as hidden when there is no code, so the hidden row does not hold on to an
    // old one.
    m_code->setText(m_verificationCode.value_or(QString()));
    m_code->setVisible(m_verificationCode.has_value());
    m_copyCode->setVisible(m_verificationCode.has_value());

    m_pendingShare->setVisible(shown.connection == Connection::pendingShare);

    const bool backedUp = shown.connection == Connection::backedUp;
    m_backedUp->setVisible(backedUp);
    if (backedUp) {
        m_backedUp->refresh();
    } else {
        // Runs on each refresh that shows another part, not just at the moment of change, so
        // leave() has to bear repeated calls.
        m_backedUp->leave();
    }

    m_invitation->setVisible(shown.connection == Connection::invitation);
    m_requestLinkedAccess->setEnabled(m_vault.canAcceptInvitation());

    m_enable->setVisible(shown.connection == Connection::enable);
    m_acceptInvitation->setVisible(shown.acceptInvitationButton);
    m_addDevice->setVisible(shown.iCloudLinks);
    m_joinVault->setVisible(shown.iCloudLinks);
    m_enable->setFooter(shown.iCloudFooter
            ? QStringLiteral("Your codes are encrypted on this device and backed up to the "
                             "iCloud account on this device.")
            : QStringLiteral("Your codes are encrypted on this device before they\u2019re backed "
                             "up to Google Cloud."));
    // Comes after all the setVisible() calls, because the new part must be showing before it can
    // take the focus.
    if (replacing) {
        ScreenFocus::reveal(partOf(shown.connection));
    }
}

void BackupView::selectDestination(VaultDestination destination)
{
    m_selectedDestination = destination;
    // Observed before refresh(), so that destinationChanged() has already closed the forms and
    // dropped their text when the screen is brought up to date.
    m_destinationChange.observe(m_selectedDestination);
    refresh();
}

// The typed key, the typed invitation and the last error belonged to the destination chosen
// before, so none of them is carried over to the next. The flags take effect on screen with the
// refresh() that selectDestination() makes afterwards.
void BackupView::destinationChanged()
{
    m_isRestoring = false;
    m_forms->clearRecoveryKey();
    m_actions->setError(std::nullopt);
    m_isJoining = false;
    m_forms->clearInvitationCode();
}

void BackupView::setPhase(Qt::ApplicationState phase)
{
    // Kept in a member as well, because showEvent() needs the current phase and gets no signal
    // that carries it.
    m_phase = phase;
    m_phaseChange.observe(phase);
}

void BackupView::phaseChanged(Qt::ApplicationState phase)
{
    // Any state but active counts, so switching to another application hides the key even while
    // this window stays in view. Becoming active again does not bring it back.
    if (phase != Qt::ApplicationActive) {
        m_backedUp->recoveryKey().setShowingKey(false);
    }
}

void BackupView::showEvent(QShowEvent* event)
{
    NavigationPage::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. The page was not hidden by the program then, so the code task must not start over.
    // hideEvent() makes the same test, which keeps appear() and disappear() in pairs.
    if (event->spontaneous()) {
        return;
    }
    m_destinationChange.establish(m_selectedDestination);
    m_phaseChange.establish(m_phase);
    m_codeTask.appear(verificationCodeKey());
    refresh();
}

void BackupView::hideEvent(QHideEvent* event)
{
    NavigationPage::hideEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // Reached when the page is hidden by the program, as on closing the sheet; minimising the
    // window leaves the task and the backed-up sections alone.
    m_codeTask.disappear();
    m_backedUp->leave();
}

// Identifies what the verification code depends on: the account's uid while an invitation is
// pending, an invalid QVariant otherwise. Signing in with another account therefore gives a
// different key, and signing out gives the invalid one.
QVariant BackupView::verificationCodeKey() const
{
    const auto& session = m_services.account.session();
    if (m_vault.local().pendingInvite && session) {
        return QString::fromStdString(session->uid);
    }
    return {};
}

void BackupView::setVerificationCode(std::optional<QString> code)
{
    // Without this comparison a load that finds the same value would still call refresh(), which
    // hands the key to the task again.
    if (m_verificationCode != code) {
        m_verificationCode = std::move(code);
        refresh();
    }
}

QCoro::Task<void> BackupView::loadVerificationCode(
    CancellationToken cancellation, QPointer<BackupView> view)
{
    // Drops the old code first, so that a code loaded for another account is not on show while the
    // new one is fetched. The view can be used unchecked up to the co_await, as the coroutine has
    // not yet given up control.
    view->setVerificationCode(std::nullopt);
    if (!view->m_vault.local().pendingInvite || !view->m_services.account.session()) {
        co_return;
    }
    std::optional<QString> code;
    try {
        auto pending = view->m_invitations.verificationCode(view->m_vault);
        code = QString::fromStdString(co_await std::move(pending));
    } catch (...) {
        // Not shown: the code is simply absent.
    }
    // During the wait the view may have been deleted or the load cancelled. Writing the result
    // after a cancellation could replace the code of a newer load with an outdated one.
    if (!view || cancellation.isCancelled()) {
        co_return;
    }
    view->setVerificationCode(std::move(code));
}

void BackupView::signOut()
{
    VaultLibrary* library = &m_library;
    CloudSignIn* signIn = &m_services.signIn;
    // The work captures the library and the sign-in object, not the view, so the coroutine does
    // not touch the screen. Changes to the screen's own state are left to the second callback.
    m_actions->run([library, signIn] { return signOutOf(library, signIn); },
        [this] {
            m_backedUp->recoveryKey().setShowingKey(false);
            m_forms->clearRecoveryKey();
            m_isRestoring = false;
            m_isJoining = false;
            m_forms->clearInvitationCode();
            refresh();
        },
        ScreenActions::revealing(m_signInPlace));
}

void BackupView::requestAccessWithCode()
{
    VaultLibrary* library = &m_library;
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // As typed: the parser trims it.
    std::string text = m_forms->invitationCode().toStdString();
    // The text is copied before the run starts, so later edits don't alter the request. The field
    // itself is cleared in the callback, not here, so what was typed is still there while the
    // request is under way.
    m_actions->run([library, vault, text] { return acceptTyped(library, vault, text); },
        [this] {
            m_forms->clearInvitationCode();
            m_isJoining = false;
            refresh();
        },
        ScreenActions::revealing(m_waiting, m_forms->invitationCodeField()));
}

void BackupView::restoreCodes()
{
    // The destination when tapped, whatever happens to the picker meanwhile.
    const VaultDestination from = destination();
    VaultLibrary* library = &m_library;
    AuthenticatorVault* vault = &m_vault;
    std::string key = m_forms->recoveryKey().toStdString();
    m_actions->run([library, vault, from, key] { return library->restore(key, from, vault); },
        [this] {
            m_forms->clearRecoveryKey();
            m_isRestoring = false;
            refresh();
        },
        ScreenActions::revealing(m_backedUp, m_forms->recoveryKeyField()));
}

void BackupView::enableBackup()
{
    // Fixed now for the same reason as in restoreCodes(): the picker may move on before the work
    // uses it.
    const VaultDestination to = destination();
    AuthenticatorVault* vault = &m_vault;
    // No follow-up is given, since the screen keeps no state of its own for this action. The
    // refresh comes from the signals of the vault and of m_actions.
    m_actions->run(
        [vault, to] { return vault->enableBackup(to); }, {}, ScreenActions::revealing(m_backedUp));
}

void BackupView::syncNow()
{
    // A sync never throws: a failed one leaves its message in the vault's sync error, which the
    // error line shows once the screen's own is cleared. Closing the sheet does not stop it.
    const QPointer<AuthenticatorVault> vault(&m_vault);
    m_actions->run([vault]() -> QCoro::Task<void> {
        // This lambda is not a coroutine, as it just passes on the task that sync() returns. The
        // exception therefore leaves the call itself and is not stored in a task.
        if (!vault) {
            throw OperationCancelled();
        }
        return vault->sync();
    });
}

void BackupView::checkForApproval()
{
    AuthenticatorVault* vault = &m_vault;
    const InvitationCalls calls = m_invitations;
    // Taken back before the new check, and shown at once by refresh(), so that the earlier answer
    // is not read as the result of this one.
    m_notApprovedYet = false;
    refresh();
    // Once approved, the backed-up vault's sections replace the wait; still waiting, the screen
    // says so rather than nothing.
    m_actions->run([vault, calls] { return calls.checkInvitation(*vault); },
        [this] {
            // An invitation still pending after the check means the owner has not approved yet. If
            // it is gone, the flag stays false and no notice appears.
            m_notApprovedYet = m_vault.local().pendingInvite.has_value();
            refresh();
        },
        ScreenActions::revealing(m_backedUp));
}

void BackupView::discardRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // Copied into the work, so that the calls do not depend on a member of this view.
    const InvitationCalls calls = m_invitations;
    m_actions->run(
        [vault, calls] { return discard(calls, vault); }, {}, ScreenActions::revealing(m_enable));
}

void BackupView::requestLinkedAccess()
{
    // Reading an empty optional is undefined, so the slot must return here when the screen was
    // opened without a linked invitation.
    if (!m_linkedInvitation) {
        return;
    }
    VaultLibrary* library = &m_library;
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // A copy, with the member left in place, so the same invitation can be requested again if this
    // attempt fails.
    const ManagedInvitation invitation = *m_linkedInvitation;
    m_actions->run(
        [library, vault, invitation] { return acceptLinked(library, vault, invitation); }, {},
        ScreenActions::revealing(m_waiting));
}

} // namespace tallykeep
