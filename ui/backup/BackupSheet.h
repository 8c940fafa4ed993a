// BackupSheet: the backup screen of a vault as the codes window presents it: a window-modal sheet
// holding a navigation stack whose root is the screen, titled as the screen on top is, at least
// 455 by 370. The screen's "Done" closes it; it is deleted once closed.
#pragma once

#include <QDialog>

namespace tallykeep {

class AuthenticatorVault;
class BackupView;
class NavigationStack;
class VaultLibrary;
struct ScreenServices;

class BackupSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 455;
    static constexpr int minimumHeight = 370;

    // Opens the sheet over parent for the vault, with no linked invitation.
    static BackupSheet* present(AuthenticatorVault& vault, VaultLibrary& library,
        const ScreenServices& services, QWidget* parent);

    NavigationStack* stack() const noexcept { return m_stack; }
    BackupView* backupView() const;

    // A size for a sheet over a window of the given size: what the form asks for, within the
    // window, never below the minimum.
    static QSize sizeOver(const QSize& window);

private:
    BackupSheet(AuthenticatorVault& vault, VaultLibrary& library, const ScreenServices& services,
        QWidget* parent);

    NavigationStack* m_stack = nullptr;
};

} // namespace tallykeep
