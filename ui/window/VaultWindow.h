// VaultWindow: the root view of the window. It shows the codes of the selected vault, or what
// keeps the library from showing them ("Opening vaults", "Vaults unavailable"), presents the
// window's sheets (the vault picker, the invitation sheet of a managed vault and that of an
// iCloud vault) and routes the invitation links opened with the application. A new routed link
// replaces the sheet that is shown.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "cloudkit/CloudKitShareTicket.h"
#include "managed/ManagedInvitation.h"

class QDialog;
class QLabel;
class QMessageBox;
class QStackedWidget;

namespace tallykeep {

class Clock;
class CodesView;
class SecretPasteboard;
class VaultLibrary;
struct ScreenServices;

class VaultWindow : public QWidget {
    Q_OBJECT

public:
    // The sheet the window presents. Every routed link carries a fresh UUID, so opening even the
    // same link again is a new sheet.
    struct Sheet {
        enum class Kind { invitation, vaults, cloudKitInvitation };

        Kind kind = Kind::vaults;
        std::optional<ManagedInvitation> invitation;
        QUuid uuid;
        // The share ticket of an opened iCloud invitation link.
        std::optional<CloudKitShareTicket> ticket;

        // The UUID in upper case for a link's sheet, "vaults" for the picker.
        QString id() const;
    };

    // The pasteboard and the clock must outlive the window; the codes view copies to the one
    // and keeps time by the other. Until setLibrary the window is opening vaults.
    VaultWindow(SecretPasteboard& pasteboard, const Clock& clock, QWidget* parent = nullptr);
    ~VaultWindow() override;

    // Once; the library must outlive the window. Links that arrived before are routed now.
    void setLibrary(VaultLibrary& library);
    // What the backup screens need besides the library; must outlive the window. Without them
    // neither the codes view nor the invitation sheet opens a backup screen.
    void setScreenServices(const ScreenServices* services);
    VaultLibrary* library() const noexcept { return m_library; }

    // The codes of the selected vault, when they are what the window shows.
    CodesView* codesView() const;
    const std::optional<Sheet>& sheet() const noexcept { return m_sheet; }
    QDialog* sheetView() const;
    bool invalidInvitation() const;

    // Every link opened with the application, as its exact text. "tallykeep" links (any letter
    // case) are invitations; the codes window takes the codes schemes; the rest are ignored.
    void openURL(const QString& url);
    // The codes window's "Vaults" button.
    void showVaults();

private:
    void refresh();
    void showCodes();
    // A codes link with no codes view to take it: it waits for one while the vaults open, and is
    // refused with a message when they could not be opened.
    void holdCodesLink(const QString& url);
    void routeInvitation(const QString& url);
    void present(Sheet sheet);
    void dismissSheet();
    void showInvalidInvitation();

    SecretPasteboard& m_pasteboard;
    const Clock& m_clock;
    VaultLibrary* m_library = nullptr;
    const ScreenServices* m_screenServices = nullptr;
    QStringList m_pendingLinks;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_openingPage = nullptr;
    QWidget* m_unavailablePage = nullptr;
    QLabel* m_loadError = nullptr;
    QPointer<CodesView> m_codes;

    std::optional<Sheet> m_sheet;
    QPointer<QDialog> m_sheetView;
    QPointer<QMessageBox> m_invalidAlert;
};

} // namespace tallykeep
