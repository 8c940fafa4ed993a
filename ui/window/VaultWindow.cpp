// VaultWindow: see the header. Which page shows is decided afresh whenever the library's
// selection, catalog or load error changes; the codes view is kept while the same vault stays
// selected and replaced, with all its view state, when another one is.
#include "window/VaultWindow.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "cloudkit/CloudKitInvitationLinkView.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "codes/CodesView.h"
#include "common/ErrorAlert.h"
#include "common/FailureReport.h"
#include "common/KeyringAdvice.h"
#include "common/MessagePage.h"
#include "common/OpenedLink.h"
#include "errors/VaultError.h"
#include "invitation/VaultInvitationLinkView.h"
#include "kit/ScreenServices.h"
#include "picker/VaultPickerView.h"
#include "process/Wipe.h"
#include "runtime/Clock.h"
#include "runtime/OperationCancelled.h"
#include "signin/CloudSignInView.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultInvitationLink.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {
namespace {

// Keeps one window in step with a vault library. A stack holds an opening page, an unavailable
// page and, while a vault is selected, its codes view; the library's signals all lead to refresh,
// which picks the page from the library's present state. Links enter through openURL and go to the
// codes view, to a sheet or into m_pendingLinks, which is emptied when the library arrives and
// whenever a new codes view is built. One sheet is presented at a time, and m_sheet and
// m_sheetView are set and cleared together to describe it.
QWidget* openingPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("openingPage"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* progress = new QProgressBar(page);
    // A range of 0 to 0 makes Qt draw a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(MessagePage::centredLabel(QStringLiteral("Opening vaults"), page));
    layout->addStretch(1);
    return page;
}

} // namespace

QString VaultWindow::Sheet::id() const
{
    if (kind == Kind::vaults) {
        return QStringLiteral("vaults");
    }
    // QUuid writes lower-case hex digits, so a UUID that starts with 3f2a gives an id that starts
    // with 3F2A.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

VaultWindow::VaultWindow(SecretPasteboard& pasteboard, const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_pasteboard(pasteboard)
    , m_clock(clock)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_openingPage = openingPage();
    m_pages->addWidget(m_openingPage);

    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("retryButton"));
    // The page is built before there is a library, hence the test. The click changes no page
    // itself; that follows from the library's signals.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_library) {
            m_library->reload();
        }
    });
    // A padlock under whichever name the desktop's icon theme knows it.
    auto* unavailable
        = new MessagePage({ QStringLiteral("object-locked"), QStringLiteral("changes-prevent"),
                              QStringLiteral("system-lock-screen") },
            QStringLiteral("Vaults unavailable"), QString(), retry);
    unavailable->setObjectName(QStringLiteral("unavailablePage"));
    m_loadError = unavailable->descriptionLabel();
    m_loadError->setObjectName(QStringLiteral("loadErrorLabel"));
    m_unavailablePage = unavailable;
    m_pages->addWidget(m_unavailablePage);

    refresh();
}

VaultWindow::~VaultWindow() = default;

CodesView* VaultWindow::codesView() const
{
    return m_codes;
}

QDialog* VaultWindow::sheetView() const
{
    return m_sheetView;
}

bool VaultWindow::invalidInvitation() const
{
    // The alert deletes itself once closed, which clears the QPointer, so its existence serves as
    // the flag.
    return !m_invalidAlert.isNull();
}

void VaultWindow::setLibrary(VaultLibrary& library)
{
    // A second call changes nothing, which keeps the signals connected once and to one library.
    if (m_library) {
        return;
    }
    m_library = &library;
    connect(m_library, &VaultLibrary::selectedChanged, this, &VaultWindow::refresh);
    connect(m_library, &VaultLibrary::catalogChanged, this, &VaultWindow::refresh);
    connect(m_library, &VaultLibrary::loadErrorChanged, this, &VaultWindow::refresh);
    connect(m_library, &VaultLibrary::modelsChanged, this, &VaultWindow::refresh);
    // Runs before the loop: if a vault is already selected, showCodes builds its view and takes
    // the waiting links, and the loop below finds the list empty.
    refresh();
    // The list is moved out first because openURL can append to m_pendingLinks again, for a codes
    // link that still has no view, and that must not disturb the iteration.
    for (QString& link : std::exchange(m_pendingLinks, {})) {
        openURL(link);
        wipe(link);
    }
}

void VaultWindow::setScreenServices(const ScreenServices* services)
{
    m_screenServices = services;
    // A view built later gets the services from showCodes; one that is already there has to be
    // told here.
    if (m_codes) {
        m_codes->setScreenServices(services);
    }
}

void VaultWindow::refresh()
{
    if (m_library && m_library->selected()) {
        showCodes();
        return;
    }
    if (m_codes) {
        m_pages->removeWidget(m_codes);
        m_codes->deleteLater();
        // deleteLater leaves the object alive until the event loop runs, so the QPointer would
        // still name the discarded view; openURL and showCodes rely on it being null.
        m_codes = nullptr;
    }
    setWindowTitle(QString());
    // A load error counts only when no vault is selected; without an error, or without a library,
    // the window is still opening.
    if (m_library && m_library->loadError()) {
        m_loadError->setText(KeyringAdvice::withAdvice(*m_library->loadError()));
        m_pages->setCurrentWidget(m_unavailablePage);
    } else {
        m_pages->setCurrentWidget(m_openingPage);
    }
}

void VaultWindow::showCodes()
{
    AuthenticatorVault* vault = m_library->selected();
    // Compares the vault's address, not its content: a catalog change with the same vault selected
    // only brings the existing page to the front.
    if (m_codes && &m_codes->vault() == vault) {
        m_pages->setCurrentWidget(m_codes);
        return;
    }
    // Another vault: its codes view starts afresh, with no search text and no sheet of its own.
    if (m_codes) {
        m_pages->removeWidget(m_codes);
        m_codes->deleteLater();
    }
    m_codes = new CodesView(
        *vault, *m_library, [this] { showVaults(); }, m_pasteboard, m_clock);
    m_codes->setScreenServices(m_screenServices);
    m_pages->addWidget(m_codes);
    m_pages->setCurrentWidget(m_codes);
    setWindowTitle(m_codes->windowTitle());
    // Must follow the assignment of m_codes, or openURL would find no view and put a codes link
    // back on the list.
    for (QString& link : std::exchange(m_pendingLinks, {})) {
        openURL(link);
        wipe(link);
    }
}

void VaultWindow::openURL(const QString& url)
{
    // Before the library arrives a link is kept unread, whatever its kind; it is sorted when it is
    // opened again from the list.
    if (!m_library) {
        m_pendingLinks.append(url);
        return;
    }
    // The codes view sees every link, for the sign-in client and for the codes schemes; this
    // window takes its own. Their schemes do not overlap, so the order does not matter.
    const OpenedLink link = OpenedLink::read(url);
    if (m_codes) {
        m_codes->openLink(link);
    } else if (link.route == OpenedLink::Route::codes) {
        holdCodesLink(url);
    }
    if (link.route == OpenedLink::Route::invitation) {
        routeInvitation(link.text);
    }
}

void VaultWindow::holdCodesLink(const QString& url)
{
    if (!m_library->loadError()) {
        // Offered to the codes view as soon as there is one.
        m_pendingLinks.append(url);
        return;
    }
    openErrorAlert(this, QStringLiteral("Couldn\u2019t complete the operation"),
        QStringLiteral("The link wasn\u2019t opened because your vaults couldn\u2019t be opened. "
                       "Once they open, open the link again."));
}

// A presented sheet returns; every other way out, a parse that throws included, reaches the alert
// at the end. The codes are parsed while the Sheet argument is being built, before present
// dismisses anything, so a link that fails there leaves the current sheet open.
void VaultWindow::routeInvitation(const QString& url)
{
    try {
        const ParsedVaultInvitationLink link = parseVaultInvitationLink(url.toStdString());
        switch (link.route) {
        case VaultInvitationLink::invite:
            present(Sheet { Sheet::Kind::invitation, ManagedInvitation::parse(link.code),
                QUuid::createUuid(), std::nullopt });
            return;
        case VaultInvitationLink::iCloudInvite:
            if (!m_screenServices) {
                // Leaves the switch, not the function, so the alert is shown. The iCloud sheet
                // cannot be built without services, because present dereferences them.
                break;
            }
            present(Sheet { Sheet::Kind::cloudKitInvitation, std::nullopt, QUuid::createUuid(),
                CloudKitShareTicket::parse(link.code) });
            return;
        }
    } catch (...) {
        // Whatever made the link unusable, the user can only ask for a new one.
    }
    showInvalidInvitation();
}

void VaultWindow::showVaults()
{
    if (m_library) {
        present(Sheet { Sheet::Kind::vaults, std::nullopt, QUuid(), std::nullopt });
    }
}

void VaultWindow::present(Sheet sheet)
{
    // Has to come before the new members are set, since it clears m_sheet and m_sheetView. Of two
    // invitation links opened in a row, the second one's sheet remains.
    dismissSheet();
    QDialog* view = nullptr;
    if (sheet.kind == Sheet::Kind::invitation) {
        auto* invitation = new VaultInvitationLinkView(*m_library, *sheet.invitation, this);
        invitation->setScreenServices(m_screenServices);
        view = invitation;
    } else if (sheet.kind == Sheet::Kind::cloudKitInvitation) {
        // Not null here, as routeInvitation presents this kind only with services. The factory
        // captures the pointer by value and so does not depend on the window.
        const ScreenServices* services = m_screenServices;
        view = new CloudKitInvitationLinkView(
            *m_library, *sheet.ticket, *services,
            [services](std::function<void()> onSuccess) {
                return new CloudSignInView(*services, std::move(onSuccess), true);
            },
            this);
    } else {
        view = new VaultPickerView(*m_library, this);
    }
    m_sheet = std::move(sheet);
    m_sheetView = view;
    connect(view, &QDialog::finished, this, [this, view] {
        // A replaced sheet can finish after it stopped being the current one. Only the current
        // sheet may clear the members, or it would erase the state of its successor.
        if (m_sheetView == view) {
            m_sheet.reset();
            m_sheetView = nullptr;
        }
        view->deleteLater();
    });
    view->setWindowModality(Qt::WindowModal);
    view->open();
}

void VaultWindow::dismissSheet()
{
    if (!m_sheetView) {
        return;
    }
    QDialog* shown = m_sheetView;
    // Cleared before close(), which can emit finished synchronously; the handler then sees that
    // this sheet is no longer current and only schedules its deletion. Qt accepts the repeated
    // deleteLater below.
    m_sheetView = nullptr;
    m_sheet.reset();
    shown->close();
    shown->deleteLater();
}

void VaultWindow::showInvalidInvitation()
{
    // Several unusable links in a row share the one alert instead of stacking boxes.
    if (m_invalidAlert) {
        return;
    }
    const QString title = QStringLiteral("Invalid Vault Invitation");
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("invalidInvitationAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setText(title);
    alert->setInformativeText(QStringLiteral("Ask the vault owner to resend the invitation link."));
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    m_invalidAlert = alert;
    alert->open();
}

} // namespace tallykeep
