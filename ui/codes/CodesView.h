// CodesView: the content of the window while a vault is selected: a toolbar ("Vaults", "Backup &
// Sync", "Add Code"), a search field and the vault's codes, redrawn once a second, or the state
// that keeps them from being shown. Codes enter through the add-code sheet, which a picked file or
// a link opened with the app fills through the view's CodeIntake; they leave through the remove
// confirmation. It holds view state only: every change goes through the vault model.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "codes/AddDraft.h"
#include "vault/CodeEntry.h"
#include "vault/VaultDocument.h"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tallykeep {

class AddCodeView;
class AuthenticatorVault;
class Clock;
class ClockTimer;
class CodeIntake;
class CodeListModel;
class CodeListView;
class CodeRowDelegate;
class SecretPasteboard;
struct OpenedLink;
struct ScreenServices;
class VaultLibrary;
class WallSecondTimer;

class CodesView : public QWidget {
    Q_OBJECT

public:
    // Shows the vault picker; the window's own sheet.
    using OpenVaults = std::function<void()>;

    // How long a copied code stays on the clipboard, and "Copied" in its row.
    static constexpr std::chrono::seconds copiedLifetime { 45 };
    static constexpr std::chrono::milliseconds copiedFeedback { 1600 };

    // The vault, the library, the pasteboard and the clock must outlive the view. The clock
    // gives the rows their time and ticks the list as each of its seconds begins. The window title
    // is the vault's name.
    CodesView(AuthenticatorVault& vault, VaultLibrary& library, OpenVaults openVaults,
        SecretPasteboard& pasteboard, const Clock& clock, QWidget* parent = nullptr);
    ~CodesView() override;

    AuthenticatorVault& vault() const noexcept { return m_vault; }
    // Where opened links and picked files become import previews.
    CodeIntake& intake() const noexcept { return *m_intake; }
    // What the backup sheet needs besides the vault and the library; must outlive the view.
    // Without them "Backup & Sync" opens nothing.
    void setScreenServices(const ScreenServices* services) { m_screenServices = services; }

    // Every link opened with the app while this view is shown, already read by the window: the
    // intake's.
    void openLink(const OpenedLink& link);

private slots:
    void vaultChanged();
    void refresh();
    void tick();
    void showImportPicker();
    void showBackup();
    void endCopiedFeedback();

private:
    void buildToolbar(QVBoxLayout* layout);
    void buildPages();
    QMenu* buildAddMenu();

    void searchChanged(const QString& query);
    // The current row after the list was rebuilt without the one that was current.
    void keepCurrent(const Uuid& id, int row);
    void showDraft(AddDraft draft);
    // The add-code sheet's save action: the codes go into the vault, the list to the first one.
    void addCodes(const std::vector<OTPAuthURI>& tokens);
    void waitingPageShown();
    void copyCode(int row);
    void showRowMenu(const QPoint& position);
    void confirmRemoval(const CodeEntry& entry);
    void removeCode(const Uuid& id);
    // The error alert as the way this view shows a failure.
    std::function<void(const QString&)> failureShown();
    void showError(const QString& message);
    QString removalMessage() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    AuthenticatorVault& m_vault;
    // Handed on to the backup screen.
    VaultLibrary& m_library;
    OpenVaults m_openVaults;
    SecretPasteboard& m_pasteboard;
    const Clock& m_clock;

    QString m_query;
    // The vault's accounts in display order, as of its last change.
    std::vector<VerificationCode> m_codes;
    std::optional<CodeEntry> m_deleteCode;
    std::optional<QString> m_error;
    QPointer<AddCodeView> m_sheet;
    CodeIntake* m_intake = nullptr;
    const ScreenServices* m_screenServices = nullptr;
    // The backup sheet while it is shown.
    QPointer<QDialog> m_backupSheet;
    QPointer<QMessageBox> m_removeConfirmation;
    QPointer<QMessageBox> m_errorAlert;

    QLineEdit* m_search = nullptr;
    QAction* m_backupAction = nullptr;
    QMenu* m_addMenu = nullptr;
    QToolButton* m_addButton = nullptr;
    QPushButton* m_emptyAddButton = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_unavailablePage = nullptr;
    QLabel* m_loadErrorLabel = nullptr;
    QWidget* m_waitingPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_noResultsPage = nullptr;
    QLabel* m_noResultsTitle = nullptr;
    CodeListView* m_list = nullptr;
    CodeListModel* m_model = nullptr;
    CodeRowDelegate* m_delegate = nullptr;

    // One timeline for the whole list, on the wall clock's seconds: each tick repaints the rows
    // on screen and no others.
    std::unique_ptr<WallSecondTimer> m_timeline;
    // Ends the "Copied" feedback; restarting it drops the end of an earlier one.
    std::unique_ptr<ClockTimer> m_clearFeedback;
};

} // namespace tallykeep
