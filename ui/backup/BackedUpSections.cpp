// BackedUpSections: the owner's screens are built anew on every push, each in its initial state.
#include "backup/BackedUpSections.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "access/VaultAccessView.h"
#include "backup/RecoveryKeySection.h"
#include "cloudkit/CloudKitApproveDeviceView.h"
#include "cloudkit/CloudKitShareOwnerView.h"
#include "common/ScreenRows.h"
#include "kit/FormSection.h"
#include "kit/NavigationLink.h"
#include "kit/RoleNames.h"
#include "kit/ScreenDates.h"
#include "kit/ScreenServices.h"
#include "kit/SymbolIcon.h"
#include "runtime/Clock.h"
#include "runtime/PeriodicTimer.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

FormSection* section(const char* objectName, const QString& header = {})
{
    auto* result = new FormSection(header);
    result->setObjectName(QLatin1String(objectName));
    return result;
}

NavigationLink* link(Symbol symbol, const QString& text, const char* objectName,
    NavigationStack::Destination destination)
{
    auto* result = new NavigationLink(symbolIcon(symbol), text, std::move(destination));
    result->setObjectName(QLatin1String(objectName));
    return result;
}

} // namespace

// Builds the rows for every role up front and hides none of them; refresh() decides which sections
// show, so it has to run before the sections match the vault. The timer is created here with a
// one-second interval but not started, which is also left to refresh().
BackedUpSections::BackedUpSections(AuthenticatorVault& vault, const ScreenServices& services)
    : m_vault(vault)
    , m_services(services)
    , m_timeline(std::make_unique<PeriodicTimer>(services.clock, std::chrono::seconds(1)))
{
    setObjectName(QStringLiteral("backedUpSections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    FormSection* sync = section("syncSection", QStringLiteral("Sync"));
    layout->addWidget(sync);
    // Both parts of the row are kept: the row so that label and value can be hidden together, the
    // value so that its text can be rewritten.
    const FormSection::ValueRow lastSynced = sync->addValueRow(QStringLiteral("Last synced"));
    m_lastSyncedRow = lastSynced.row;
    m_lastSyncedRow->setObjectName(QStringLiteral("lastSyncedRow"));
    m_lastSyncedValue = lastSynced.value;
    m_lastSyncedValue->setObjectName(QStringLiteral("lastSyncedValue"));
    QPushButton* syncNow
        = ScreenRows::formButton(QStringLiteral("Sync Now"), QStringLiteral("syncNowButton"));
    connect(syncNow, &QPushButton::clicked, this, &BackedUpSections::syncRequested);
    sync->addRow(syncNow);

    m_recoveryKey = new RecoveryKeySection(vault, services);
    layout->addWidget(m_recoveryKey);

    // The link callbacks run after this constructor has returned, so they copy these two pointers.
    // Capturing the reference parameters by value would copy the objects they refer to instead.
    AuthenticatorVault* shown = &vault;
    const ScreenServices* kit = &services;
    m_access = section("accessSection");
    layout->addWidget(m_access);
    m_access->addRow(link(Symbol::people, QStringLiteral("Manage Vault Access"),
        "manageVaultAccessLink", [shown, kit] { return new VaultAccessView(*shown, *kit); }));

    // Both links share this one section because they appear and vanish together, on the single
    // answer of canApproveCloudKitDevice().
    m_cloudKitOwner = section("cloudKitOwnerSection");
    layout->addWidget(m_cloudKitOwner);
    m_cloudKitOwner->addRow(
        link(Symbol::computer, QStringLiteral("Approve Another Device"), "approveAnotherDeviceLink",
            [shown, kit] { return new CloudKitApproveDeviceView(*shown, *kit); }));
    m_cloudKitOwner->addRow(link(Symbol::people, QStringLiteral("Share iCloud Vault"),
        "shareICloudVaultLink", [shown, kit] { return new CloudKitShareOwnerView(*shown, *kit); }));

    m_sharing = section("sharingSection", QStringLiteral("Sharing"));
    layout->addWidget(m_sharing);
    m_yourAccessValue = m_sharing->addValueRow(QStringLiteral("Your Access")).value;
    m_yourAccessValue->setObjectName(QStringLiteral("yourAccessValue"));

    // A tick rewrites only the "Last synced" row. Section visibility and the recovery key change
    // only through refresh(), so whoever changes the vault still has to call that.
    connect(m_timeline.get(), &PeriodicTimer::tick, this, &BackedUpSections::refreshLastSynced);
}

// Defined here, where PeriodicTimer is a complete type; the header only forward-declares it, and
// the unique_ptr needs the full type to delete it.
BackedUpSections::~BackedUpSections() = default;

void BackedUpSections::refresh()
{
    refreshLastSynced();
    // isVisible() is false while any parent is hidden, so a refresh made before the sections are
    // on screen leaves the timer stopped, and another one is needed once they show. The isActive()
    // check keeps repeated refreshes from calling start() on a running timer.
    if (m_vault.lastSync() && isVisible()) {
        if (!m_timeline->isActive()) {
            m_timeline->start();
        }
    } else {
        m_timeline->stop();
    }
    m_recoveryKey->refresh();
    m_access->setVisible(m_vault.canManageAccess());
    m_cloudKitOwner->setVisible(m_vault.canApproveCloudKitDevice());
    // With no shared vault the label keeps its old text, which does no harm because the section
    // around it is hidden.
    const auto& shared = m_vault.local().sharedCloudKit;
    m_sharing->setVisible(shared.has_value());
    if (shared) {
        m_yourAccessValue->setFullText(RoleNames::of(shared->role));
    }
}

void BackedUpSections::leave()
{
    m_timeline->stop();
    m_recoveryKey->clearShownKey();
}

// Runs from refresh() and on each tick. Without a last sync it hides the row and returns before
// the optional is dereferenced.
void BackedUpSections::refreshLastSynced()
{
    const std::optional<QDateTime>& lastSync = m_vault.lastSync();
    m_lastSyncedRow->setVisible(lastSync.has_value());
    if (!lastSync) {
        return;
    }
    // The time comes from the injected clock, the one the timer was also built with, and is cut to
    // whole milliseconds. It is then read as milliseconds since 1970 in UTC, so the clock has to
    // count from that epoch.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_services.clock.now().time_since_epoch());
    m_lastSyncedValue->setFullText(ScreenDates::relative(
        *lastSync, QDateTime::fromMSecsSinceEpoch(now.count(), Qt::UTC), locale()));
}

} // namespace tallykeep
