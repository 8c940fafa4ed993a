// BackupView: every part of the form is built once and shown, hidden and filled in by refresh(),
// which runs whenever the vault, the account or the screen's own state changes. Parts whose
// state must start afresh when they come back (the sign-in section) are built anew instead.
#include "backup/BackupView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"
#include "kit/FormSection.h"
#include "kit/NavigationLink.h"
#include "kit/ScreenActions.h"
#include "kit/ScreenDates.h"
#include "kit/ScreenServices.h"
#include "kit/ScreenTasks.h"
#include "kit/SymbolIcon.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/Clock.h"
#include "runtime/PeriodicTimer.h"
#include "signin/CloudSignInView.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

QPushButton* button(const QString& text, const char* objectName, QWidget* parent = nullptr)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QLatin1String(objectName));
    result->setAutoDefault(false);
    return result;
}

// A button whose action destroys something.
QPushButton* destructiveButton(const QString& text, const char* objectName)
{
    QPushButton* result = button(text, objectName);
    QPalette palette = result->palette();
    // Disabled, it looks like any disabled button.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::ButtonText, QColor(Qt::red).darker(120));
    }
    result->setPalette(palette);
    return result;
}

QLabel* plainText(const QString& text, const char* objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Verification codes and recovery keys: the body font's monospaced variant.
QLabel* codeText(const char* objectName)
{
    QLabel* label = plainText(QString(), objectName);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit* secureField(const char* objectName)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(objectName));
    field->setEchoMode(QLineEdit::Password);
    // No completion, prediction or spelling help for what is typed here.
    field->setInputMethodHints(
        Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return field;
}

FormSection* section(const char* objectName, const QString& header = {}, const QString& footer = {})
{
    auto* result = new FormSection(header, footer);
    result->setObjectName(QLatin1String(objectName));
    return result;
}

QString syncNowText()
{
    return QStringLiteral("Sync Now");
}

QCoro::Task<void> signOutOf(VaultLibrary* library, CloudSignIn* signIn)
{
    // A keychain that keeps the saved session throws here, before anything else changed.
    library->accountDidSignOut();
    signIn->signOutProviders();
    co_return;
}

QCoro::Task<void> acceptTyped(
    VaultLibrary* library, QPointer<AuthenticatorVault> vault, std::string text)
{
    ManagedInvitation invitation = ManagedInvitation::parse(text);
    auto accepted = library->acceptInvitation(std::move(invitation), vault.data());
    co_await std::move(accepted);
}

QCoro::Task<void> acceptLinked(
    VaultLibrary* library, QPointer<AuthenticatorVault> vault, ManagedInvitation invitation)
{
    // The button may have been drawn before the vault changed.
    if (!vault || !vault->canAcceptInvitation()) {
        throw VaultError(VaultError::Case::inviteNeedsEmptyVault);
    }
    auto accepted = library->acceptInvitation(std::move(invitation), vault.data());
    co_await std::move(accepted);
}

QCoro::Task<void> discard(InvitationCalls calls, QPointer<AuthenticatorVault> vault)
{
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
    , m_lastSyncedTimeline(std::make_unique<PeriodicTimer>(services.clock, std::chrono::seconds(1)))
{
    setObjectName(QStringLiteral("backupView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new Form(this);
    m_form->setObjectName(QStringLiteral("backupForm"));
    layout->addWidget(m_form);

    // Not part of the form: it stays enabled while the vault syncs.
    m_done = button(QStringLiteral("Done"), "doneButton");
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss) {
            m_dismiss();
        }
    });
    addToolbarItem(m_done, Placement::confirmation);

    buildStorage();
    buildConnection();
    buildForms();

    connect(m_lastSyncedTimeline.get(), &PeriodicTimer::tick, this, &BackupView::refreshLastSynced);
    connect(m_actions, &ScreenActions::changed, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::isReadyChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::isSyncingChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::syncErrorChanged, this, &BackupView::refresh);
    connect(&m_vault, &AuthenticatorVault::lastSyncChanged, this, &BackupView::refresh);
    connect(&m_services.account, &CloudAccount::sessionChanged, this, &BackupView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &BackupView::setPhase);
    refresh();
}

BackupView::~BackupView() = default;

QString BackupView::nameOf(VaultDestination destination)
{
    switch (destination) {
    case VaultDestination::onDevice:
        return QStringLiteral("On This Device");
    case VaultDestination::googleCloud:
        return QStringLiteral("Google Cloud");
    case VaultDestination::cloudKit:
        return QStringLiteral("iCloud");
    }
    return {};
}

void BackupView::buildStorage()
{
    m_storage = m_form->addSection(section("storageSection", QStringLiteral("Storage")));
    FormSection::ValueRow vaultRow = m_storage->addValueRow(QStringLiteral("Vault"));
    m_vaultValue = vaultRow.value;
    m_vaultValue->setObjectName(QStringLiteral("vaultValue"));
    FormSection::ValueRow locationRow = m_storage->addValueRow(QStringLiteral("Location"));
    m_locationValue = locationRow.value;
    m_locationValue->setObjectName(QStringLiteral("locationValue"));

    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("destinationPicker"));
    // Only the user's choice sets the picked destination; refresh() only shows it.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_picker->itemData(index);
        if (value.isValid()) {
            selectDestination(static_cast<VaultDestination>(value.toInt()));
        }
    });
    m_pickerRow = m_storage->addLabelledRow(QStringLiteral("Back up to"), m_picker);
    m_pickerRow->setObjectName(QStringLiteral("pickerRow"));
    FormSection::ValueRow backUpTo = m_storage->addValueRow(QStringLiteral("Back up to"));
    m_backUpToRow = backUpTo.row;
    m_backUpToRow->setObjectName(QStringLiteral("backUpToRow"));
    m_backUpToValue = backUpTo.value;
    m_backUpToValue->setObjectName(QStringLiteral("backUpToValue"));
}

NavigationLink* BackupView::link(const QIcon& icon, const QString& text, const char* objectName,
    std::function<NavigationPage*()> destination)
{
    // A screen that does not exist yet leaves the destination empty: the link opens nothing.
    auto* result = new NavigationLink(icon, text, std::move(destination));
    result->setObjectName(QLatin1String(objectName));
    return result;
}

void BackupView::buildConnection()
{
    const LinkedScreens& screens = m_services.screens;
    const auto shareScreen = [this, &screens](bool owner) -> std::function<NavigationPage*()> {
        if (!screens.share) {
            return {};
        }
        return [this, owner] {
            return m_services.screens.share(m_vault, m_library, m_services, owner);
        };
    };
    const auto approvalScreen
        = [this, &screens](LinkedScreens::ApprovalMode mode) -> std::function<NavigationPage*()> {
        if (!screens.deviceApproval) {
            return {};
        }
        return [this, mode] {
            return m_services.screens.deviceApproval(m_vault, m_library, m_services, mode);
        };
    };

    m_localNotice
        = m_form->addSection(section("localNoticeSection", QStringLiteral("Local vault")));
    m_localNotice->addRow(plainText(QStringLiteral("This build can use the codes saved on this "
                                                   "device. Cloud backup for this location is "
                                                   "unavailable."),
        "localNoticeText"));

    m_signInPlace = m_form->addWidget(new QWidget);
    m_signInPlace->setObjectName(QStringLiteral("signInPlace"));
    auto* signInLayout = new QVBoxLayout(m_signInPlace);
    signInLayout->setContentsMargins(0, 0, 0, 0);

    m_waiting = m_form->addSection(section("waitingSection", QStringLiteral("Waiting for Approval"),
        QStringLiteral("Compare this verification code with the owner. Once approved, check here "
                       "to open the vault.")));
    m_codeLabel = codeText("verificationCodeLabel");
    m_waiting->addRow(m_codeLabel);
    m_copyCode = button(QStringLiteral("Copy Verification Code"), "copyVerificationCodeButton");
    m_copyCode->setIcon(symbolIcon(Symbol::copy));
    connect(m_copyCode, &QPushButton::clicked, this, [this] {
        // The code as the row shows it.
        copy(m_codeLabel->text(), secretLifetime);
    });
    m_waiting->addRow(m_copyCode);
    QPushButton* check = button(QStringLiteral("Check for Approval"), "checkApprovalButton");
    connect(check, &QPushButton::clicked, this, &BackupView::checkForApproval);
    m_waiting->addRow(check);
    QPushButton* clear = destructiveButton(QStringLiteral("Clear Request"), "clearRequestButton");
    connect(clear, &QPushButton::clicked, this, [this] { m_discardRequest.set(true); });
    m_waiting->addRow(clear);

    m_pendingShare = m_form->addSection(section("pendingShareSection", QStringLiteral("Sharing")));
    m_pendingShare->addRow(link(symbolIcon(Symbol::addPerson),
        QStringLiteral("Join an iCloud Vault"), "pendingShareLink", shareScreen(false)));

    buildBackedUp();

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
        m_isJoining = false;
        m_isRestoring = true;
        refresh();
    });
    m_enable->addRow(restore);
    m_acceptInvitation = button(QStringLiteral("Accept Invitation"), "acceptInvitationButton");
    connect(m_acceptInvitation, &QPushButton::clicked, this, [this] {
        m_isRestoring = false;
        m_isJoining = true;
        refresh();
    });
    m_enable->addRow(m_acceptInvitation);
    m_addDevice
        = m_enable->addRow(link(symbolIcon(Symbol::computer), QStringLiteral("Add This Device"),
            "addThisDeviceLink", approvalScreen(LinkedScreens::ApprovalMode::request)));
    m_joinVault = m_enable->addRow(link(symbolIcon(Symbol::addPerson),
        QStringLiteral("Join an iCloud Vault"), "joinICloudVaultLink", shareScreen(false)));
}

void BackupView::buildBackedUp()
{
    const LinkedScreens& screens = m_services.screens;
    m_backedUp = m_form->addWidget(new QWidget);
    m_backedUp->setObjectName(QStringLiteral("backedUpSections"));
    auto* layout = new QVBoxLayout(m_backedUp);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* sync = section("syncSection", QStringLiteral("Sync"));
    layout->addWidget(sync);
    FormSection::ValueRow lastSynced = sync->addValueRow(QStringLiteral("Last synced"));
    m_lastSyncedRow = lastSynced.row;
    m_lastSyncedRow->setObjectName(QStringLiteral("lastSyncedRow"));
    m_lastSyncedValue = lastSynced.value;
    m_lastSyncedValue->setObjectName(QStringLiteral("lastSyncedValue"));
    QPushButton* syncNow = button(syncNowText(), "syncNowButton");
    connect(syncNow, &QPushButton::clicked, this, &BackupView::syncNow);
    sync->addRow(syncNow);

    m_recovery = section("recoveryKeySection", QStringLiteral("Recovery key"),
        QStringLiteral("Store this key securely. It lets another device open your encrypted "
                       "backup."));
    layout->addWidget(m_recovery);
    m_keyLabel = codeText("recoveryKeyLabel");
    m_recovery->addRow(m_keyLabel);
    m_copyKey = button(QStringLiteral("Copy Recovery Key"), "copyRecoveryKeyButton");
    m_copyKey->setIcon(symbolIcon(Symbol::copy));
    connect(m_copyKey, &QPushButton::clicked, this, [this] {
        // The key as the row shows it.
        copy(m_keyLabel->text(), secretLifetime);
    });
    m_recovery->addRow(m_copyKey);
    m_toggleKey = button(QString(), "toggleRecoveryKeyButton");
    connect(m_toggleKey, &QPushButton::clicked, this, [this] {
        m_showingKey = !m_showingKey;
        refresh();
    });
    m_recovery->addRow(m_toggleKey);

    m_access = section("accessSection");
    layout->addWidget(m_access);
    std::function<NavigationPage*()> vaultAccess;
    if (screens.vaultAccess) {
        vaultAccess = [this] { return m_services.screens.vaultAccess(m_vault, m_services); };
    }
    m_access->addRow(link(symbolIcon(Symbol::people), QStringLiteral("Manage Vault Access"),
        "manageVaultAccessLink", vaultAccess));

    m_cloudKitOwner = section("cloudKitOwnerSection");
    layout->addWidget(m_cloudKitOwner);
    std::function<NavigationPage*()> approve;
    std::function<NavigationPage*()> share;
    if (screens.deviceApproval) {
        approve = [this] {
            return m_services.screens.deviceApproval(
                m_vault, m_library, m_services, LinkedScreens::ApprovalMode::approve);
        };
    }
    if (screens.share) {
        share = [this] { return m_services.screens.share(m_vault, m_library, m_services, true); };
    }
    m_cloudKitOwner->addRow(link(symbolIcon(Symbol::computer),
        QStringLiteral("Approve Another Device"), "approveAnotherDeviceLink", approve));
    m_cloudKitOwner->addRow(link(symbolIcon(Symbol::people), QStringLiteral("Share iCloud Vault"),
        "shareICloudVaultLink", share));

    m_sharing = section("sharingSection", QStringLiteral("Sharing"));
    layout->addWidget(m_sharing);
    FormSection::ValueRow yourAccess = m_sharing->addValueRow(QStringLiteral("Your Access"));
    m_yourAccessValue = yourAccess.value;
    m_yourAccessValue->setObjectName(QStringLiteral("yourAccessValue"));
}

void BackupView::buildForms()
{
    m_account = m_form->addSection(section("accountSection"));
    m_copyAccountID = button(QStringLiteral("Copy My Account ID"), "copyAccountIDButton");
    m_copyAccountID->setIcon(symbolIcon(Symbol::copy));
    connect(m_copyAccountID, &QPushButton::clicked, this, [this] {
        if (const auto& session = m_services.account.session()) {
            copy(QString::fromStdString(session->uid), accountIDLifetime);
        }
    });
    m_account->addRow(m_copyAccountID);
    QPushButton* signOutButton = destructiveButton(QStringLiteral("Sign Out"), "signOutButton");
    connect(signOutButton, &QPushButton::clicked, this, &BackupView::signOut);
    m_account->addRow(signOutButton);

    m_accept
        = m_form->addSection(section("acceptInvitationSection", QStringLiteral("Accept Invitation"),
            QStringLiteral("Open an empty vault and sign in to the account the owner invited.")));
    m_invitationCode = secureField("invitationCodeField");
    m_accept->addLabelledRow(QStringLiteral("Invitation link or code"), m_invitationCode);
    m_requestAccess = button(QStringLiteral("Request Access"), "requestAccessButton");
    connect(m_requestAccess, &QPushButton::clicked, this, &BackupView::requestAccessWithCode);
    m_accept->addRow(m_requestAccess);
    connect(m_invitationCode, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_restore = m_form->addSection(section("restoreSection", QStringLiteral("Restore")));
    m_restoreKey = secureField("recoveryKeyField");
    m_restore->addLabelledRow(QStringLiteral("Recovery key"), m_restoreKey);
    m_restoreCodes = button(QStringLiteral("Restore Codes"), "restoreCodesButton");
    connect(m_restoreCodes, &QPushButton::clicked, this, &BackupView::restoreCodes);
    m_restore->addRow(m_restoreCodes);
    connect(m_restoreKey, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_error = plainText(QString(), "errorLabel");
    m_error->setStyleSheet(QStringLiteral("color: red;"));
    m_form->addWidget(m_error);

    m_syncing = m_form->addWidget(new QWidget);
    m_syncing->setObjectName(QStringLiteral("syncingRow"));
    auto* syncingLayout = new QHBoxLayout(m_syncing);
    syncingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_syncing);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(80);
    syncingLayout->addWidget(spinner);
    syncingLayout->addWidget(new QLabel(QStringLiteral("Syncing backup"), m_syncing), 1);
}

VaultDestination BackupView::destination() const
{
    const LocalVault& local = m_vault.local();
    const VaultDestination stored = local.destination();
    if (stored != VaultDestination::onDevice) {
        return stored;
    }
    if (local.pendingInvite) {
        return VaultDestination::googleCloud;
    }
    if (local.pendingCloudKitShare) {
        return VaultDestination::cloudKit;
    }
    if (m_linkedInvitation) {
        return VaultDestination::googleCloud;
    }
    if (m_selectedDestination) {
        return *m_selectedDestination;
    }
    const std::vector<VaultDestination> available = m_vault.availableDestinations();
    return available.empty() ? VaultDestination::onDevice : available.front();
}

BackupView::Connection BackupView::connection() const
{
    const VaultDestination working = destination();
    const LocalVault& local = m_vault.local();
    if (!m_vault.isConfigured(working)) {
        return Connection::localNotice;
    }
    if (m_vault.requiresSignIn(working)) {
        return Connection::signIn;
    }
    if (local.pendingInvite) {
        return Connection::waitingForApproval;
    }
    if (local.pendingCloudKitShare) {
        return Connection::pendingShare;
    }
    if (local.destination() != VaultDestination::onDevice) {
        return Connection::backedUp;
    }
    if (m_linkedInvitation) {
        return Connection::invitation;
    }
    return Connection::enable;
}

std::optional<QString> BackupView::error() const
{
    return m_actions->error();
}

void BackupView::refresh()
{
    const LocalVault& local = m_vault.local();
    const VaultDestination stored = local.destination();
    const VaultDestination working = destination();
    const Connection shown = connection();
    const auto& session = m_services.account.session();

    setWindowTitle(m_linkedInvitation && stored == VaultDestination::onDevice
            ? QStringLiteral("Vault Invitation")
            : QStringLiteral("Backup & Sync"));
    m_form->content()->setEnabled(!m_vault.isSyncing());

    refreshStorage(stored, working);
    refreshConnection(shown, stored, working);

    m_account->setVisible(session.has_value());
    m_copyAccountID->setVisible(m_vault.supportsInvitations());

    m_accept->setVisible(
        m_isJoining && !local.pendingInvite && stored == VaultDestination::onDevice);
    m_requestAccess->setEnabled(!m_invitationCode->text().isEmpty());
    m_restore->setVisible(m_isRestoring && !m_vault.requiresSignIn(working));
    m_restoreCodes->setEnabled(!m_restoreKey->text().isEmpty());

    // The screen's own error first; a background sync's when it has none.
    const std::optional<QString> shownError
        = m_actions->error() ? m_actions->error() : m_vault.syncError();
    ScreenRows::setError(m_error, shownError);
    m_syncing->setVisible(m_vault.isSyncing());

    m_codeTask.setKey(verificationCodeKey());
}

void BackupView::refreshStorage(VaultDestination stored, VaultDestination working)
{
    const LocalVault& local = m_vault.local();
    m_vaultValue->setText(QString::fromStdString(m_vault.summary().name));
    m_locationValue->setText(nameOf(stored));

    const std::vector<VaultDestination> available = m_vault.availableDestinations();
    const bool onDevice = stored == VaultDestination::onDevice;
    const bool picker = !m_linkedInvitation && onDevice && !local.pendingInvite
        && !local.pendingCloudKitShare && available.size() > 1;
    if (picker) {
        bool same = m_picker->count() == static_cast<int>(available.size());
        for (int index = 0; same && index < m_picker->count(); ++index) {
            same = m_picker->itemData(index).toInt() == static_cast<int>(available[index]);
        }
        if (!same) {
            m_picker->clear();
            for (const VaultDestination destination : available) {
                m_picker->addItem(nameOf(destination), static_cast<int>(destination));
            }
        }
        m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(working)));
    }
    m_pickerRow->setVisible(picker);
    const bool backUpTo
        = !picker && onDevice && !local.pendingInvite && working != VaultDestination::onDevice;
    m_backUpToValue->setText(nameOf(working));
    m_backUpToRow->setVisible(backUpTo);
}

void BackupView::refreshConnection(
    Connection shown, VaultDestination stored, VaultDestination working)
{
    m_localNotice->setVisible(shown == Connection::localNotice);

    const bool signIn = shown == Connection::signIn;
    const bool joining = m_linkedInvitation && stored == VaultDestination::onDevice;
    if (signIn && !m_signIn) {
        // Built anew each time it comes back, with its state at its initial values.
        VaultLibrary* library = &m_library;
        m_signIn = new CloudSignInView(
            m_services.account, m_services.signIn, [library] { library->accountDidSignIn(); },
            joining, m_signInPlace);
        m_signInPlace->layout()->addWidget(m_signIn);
    } else if (!signIn && m_signIn) {
        CloudSignInView* gone = m_signIn;
        m_signIn = nullptr;
        gone->hide();
        gone->deleteLater();
    }
    if (m_signIn) {
        m_signIn->setJoiningInvitation(joining);
    }
    m_signInPlace->setVisible(signIn);

    m_waiting->setVisible(shown == Connection::waitingForApproval);
    m_codeLabel->setText(m_verificationCode.value_or(QString()));
    m_codeLabel->setVisible(m_verificationCode.has_value());
    m_copyCode->setVisible(m_verificationCode.has_value());

    m_pendingShare->setVisible(shown == Connection::pendingShare);

    m_backedUp->setVisible(shown == Connection::backedUp);
    if (shown == Connection::backedUp) {
        refreshBackedUp();
    } else {
        m_lastSyncedTimeline->stop();
        m_keyLabel->clear();
    }

    m_invitation->setVisible(shown == Connection::invitation);
    m_requestLinkedAccess->setEnabled(m_vault.canAcceptInvitation());

    m_enable->setVisible(shown == Connection::enable);
    m_acceptInvitation->setVisible(
        working == VaultDestination::googleCloud && m_vault.supportsInvitations());
    m_addDevice->setVisible(working == VaultDestination::cloudKit);
    m_joinVault->setVisible(working == VaultDestination::cloudKit);
    m_enable->setFooter(working == VaultDestination::cloudKit
            ? QStringLiteral("Your codes are encrypted on this device and backed up to the "
                             "iCloud account on this device.")
            : QStringLiteral("Your codes are encrypted on this device before they\u2019re backed "
                             "up to Google Cloud."));
}

void BackupView::refreshBackedUp()
{
    const LocalVault& local = m_vault.local();
    refreshLastSynced();
    if (m_vault.lastSync() && isVisible()) {
        if (!m_lastSyncedTimeline->isActive()) {
            m_lastSyncedTimeline->start();
        }
    } else {
        m_lastSyncedTimeline->stop();
    }

    // Read afresh on every drawing, and in the label only while it is shown.
    const std::optional<std::string> key = m_vault.recoveryKey();
    m_recovery->setVisible(key.has_value());
    const bool showKey = key && m_showingKey;
    m_keyLabel->setText(showKey ? QString::fromStdString(*key) : QString());
    m_keyLabel->setVisible(showKey);
    m_copyKey->setVisible(showKey);
    m_toggleKey->setText(
        m_showingKey ? QStringLiteral("Hide Recovery Key") : QStringLiteral("Show Recovery Key"));

    m_access->setVisible(m_vault.canManageAccess());
    m_cloudKitOwner->setVisible(m_vault.canApproveCloudKitDevice());
    m_sharing->setVisible(local.sharedCloudKit.has_value());
    if (local.sharedCloudKit) {
        m_yourAccessValue->setText(local.sharedCloudKit->role == ManagedVaultRole::editor
                ? QStringLiteral("Editor")
                : QStringLiteral("Reader"));
    }
}

void BackupView::refreshLastSynced()
{
    const std::optional<QDateTime>& lastSync = m_vault.lastSync();
    m_lastSyncedRow->setVisible(lastSync.has_value());
    if (!lastSync) {
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_services.clock.now().time_since_epoch());
    m_lastSyncedValue->setText(ScreenDates::relative(
        *lastSync, QDateTime::fromMSecsSinceEpoch(now.count(), Qt::UTC), locale()));
}

void BackupView::selectDestination(VaultDestination destination)
{
    m_selectedDestination = destination;
    m_destinationChange.observe(m_selectedDestination);
    refresh();
}

void BackupView::destinationChanged()
{
    m_isRestoring = false;
    m_restoreKey->clear();
    m_actions->setError(std::nullopt);
    m_isJoining = false;
    m_invitationCode->clear();
}

void BackupView::setPhase(Qt::ApplicationState phase)
{
    m_phase = phase;
    m_phaseChange.observe(phase);
}

void BackupView::phaseChanged(Qt::ApplicationState phase)
{
    if (phase != Qt::ApplicationActive && m_showingKey) {
        m_showingKey = false;
        refresh();
    }
}

void BackupView::showEvent(QShowEvent* event)
{
    NavigationPage::showEvent(event);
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
    m_codeTask.disappear();
    m_lastSyncedTimeline->stop();
}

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
    if (m_verificationCode != code) {
        m_verificationCode = std::move(code);
        refresh();
    }
}

QCoro::Task<void> BackupView::loadVerificationCode(
    CancellationToken cancellation, QPointer<BackupView> view)
{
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
    if (!view || cancellation.isCancelled()) {
        co_return;
    }
    view->setVerificationCode(std::move(code));
}

void BackupView::copy(const QString& text, double lifetime)
{
    if (!text.isEmpty()) {
        m_services.pasteboard.copySecret(text, std::chrono::duration<double>(lifetime));
    }
}

void BackupView::signOut()
{
    VaultLibrary* library = &m_library;
    CloudSignIn* signIn = &m_services.signIn;
    m_actions->run([library, signIn] { return signOutOf(library, signIn); },
        [this] {
            m_showingKey = false;
            m_restoreKey->clear();
            m_isRestoring = false;
            m_isJoining = false;
            m_invitationCode->clear();
            refresh();
        });
}

void BackupView::requestAccessWithCode()
{
    VaultLibrary* library = &m_library;
    const QPointer<AuthenticatorVault> vault(&m_vault);
    // As typed: the parser trims it.
    std::string text = m_invitationCode->text().toStdString();
    m_actions->run([library, vault, text] { return acceptTyped(library, vault, text); },
        [this] {
            m_invitationCode->clear();
            m_isJoining = false;
            refresh();
        });
}

void BackupView::restoreCodes()
{
    // The destination when tapped, whatever happens to the picker meanwhile.
    const VaultDestination from = destination();
    VaultLibrary* library = &m_library;
    AuthenticatorVault* vault = &m_vault;
    std::string key = m_restoreKey->text().toStdString();
    m_actions->run([library, vault, from, key] { return library->restore(key, from, vault); },
        [this] {
            m_restoreKey->clear();
            m_isRestoring = false;
            refresh();
        });
}

void BackupView::enableBackup()
{
    const VaultDestination to = destination();
    AuthenticatorVault* vault = &m_vault;
    m_actions->run([vault, to] { return vault->enableBackup(to); });
}

void BackupView::checkForApproval()
{
    AuthenticatorVault* vault = &m_vault;
    const InvitationCalls calls = m_invitations;
    m_actions->run([vault, calls] { return calls.checkInvitation(*vault); });
}

void BackupView::discardRequest()
{
    const QPointer<AuthenticatorVault> vault(&m_vault);
    const InvitationCalls calls = m_invitations;
    m_actions->run([vault, calls] { return discard(calls, vault); });
}

void BackupView::requestLinkedAccess()
{
    if (!m_linkedInvitation) {
        return;
    }
    VaultLibrary* library = &m_library;
    const QPointer<AuthenticatorVault> vault(&m_vault);
    const ManagedInvitation invitation = *m_linkedInvitation;
    m_actions->run(
        [library, vault, invitation] { return acceptLinked(library, vault, invitation); });
}

void BackupView::syncNow()
{
    // Not through the action wrapper: a sync never throws, and a failed one leaves its message
    // in the vault's syncError, which the error line shows. Closing the screen does not stop it.
    ScreenTasks::launch(m_vault.sync());
}

} // namespace tallykeep
