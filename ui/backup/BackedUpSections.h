// BackedUpSections: the middle of the backup form for a vault that already has a cloud
// destination: "Sync" ("Last synced", kept current while shown, and "Sync Now"), the recovery
// key, and what the vault's role allows: managing a managed vault's access, approving another
// computer of an iCloud vault and sharing it, or the access this computer holds in a shared one.
// It reads the vault on every refresh and keeps no state but whether the key is shown.
#pragma once

#include <QWidget>
#include <memory>

namespace tallykeep {

class AuthenticatorVault;
class FormSection;
class PeriodicTimer;
class RecoveryKeySection;
class WrappingLabel;
struct ScreenServices;

class BackedUpSections : public QWidget {
    Q_OBJECT

public:
    // The vault and the services must outlive the sections.
    BackedUpSections(AuthenticatorVault& vault, const ScreenServices& services);
    ~BackedUpSections() override;

    RecoveryKeySection& recoveryKey() const noexcept { return *m_recoveryKey; }
    // Reads the vault; "Last synced" is kept current only while the sections are shown.
    void refresh();
    // The sections are no longer shown: the timer stops and the key leaves the widgets.
    void leave();

signals:
    // "Sync Now": the screen runs it as its other actions.
    void syncRequested();

private:
    void refreshLastSynced();

    AuthenticatorVault& m_vault;
    const ScreenServices& m_services;
    std::unique_ptr<PeriodicTimer> m_timeline;
    QWidget* m_lastSyncedRow = nullptr;
    WrappingLabel* m_lastSyncedValue = nullptr;
    RecoveryKeySection* m_recoveryKey = nullptr;
    FormSection* m_access = nullptr;
    FormSection* m_cloudKitOwner = nullptr;
    FormSection* m_sharing = nullptr;
    WrappingLabel* m_yourAccessValue = nullptr;
};

} // namespace tallykeep
