// CodesView: the codes window. Which page shows is decided afresh from the vault's observable
// state whenever it changes; the list of matching codes is rebuilt only then and on a new
// search, never on a tick.
#include "codes/CodesView.h"

#include <QAction>
#include <QFileDialog>
#include <QIcon>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "backup/BackupSheet.h"
#include "codes/AddCodeView.h"
#include "codes/CodeIntake.h"
#include "codes/CodeListModel.h"
#include "codes/CodeListView.h"
#include "codes/CodeRowDelegate.h"
#include "common/ErrorAlert.h"
#include "common/FailureReport.h"
#include "common/FallbackIcon.h"
#include "common/IsolatedText.h"
#include "common/KeyringAdvice.h"
#include "common/MessagePage.h"
#include "common/OpenedLink.h"
#include "errors/VaultError.h"
#include "kit/ScreenFocus.h"
#include "otp/TOTP.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/Clock.h"
#include "runtime/WallSecondTimer.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Images of every format the image readers know, and plain text, in one filter.
QStringList importNameFilters()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    patterns << QStringLiteral("*.txt") << QStringLiteral("*.text");
    return { QStringLiteral("Images and text files (%1)").arg(patterns.join(QLatin1Char(' '))),
        QStringLiteral("All files (*)") };
}

} // namespace

CodesView::CodesView(AuthenticatorVault& vault, VaultLibrary& library, OpenVaults openVaults,
    SecretPasteboard& pasteboard, const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_library(library)
    , m_openVaults(std::move(openVaults))
    , m_pasteboard(pasteboard)
    , m_clock(clock)
    , m_timeline(std::make_unique<WallSecondTimer>(clock))
    , m_clearFeedback(clock.makeTimer())
{
    // The name is the user's, or a peer's: isolated, it cannot reorder the application's name
    // that the desktop writes after it.
    setWindowTitle(isolated(QString::fromStdString(m_vault.summary().name)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_addMenu = buildAddMenu();
    buildToolbar(layout);
    buildPages();
    layout->addWidget(m_pages, 1);

    connect(m_timeline.get(), &WallSecondTimer::tick, this, &CodesView::tick);
    connect(m_clearFeedback.get(), &ClockTimer::timeout, this, &CodesView::endCopiedFeedback);

    connect(&m_vault, &AuthenticatorVault::localChanged, this, &CodesView::vaultChanged);
    connect(&m_vault, &AuthenticatorVault::loadErrorChanged, this, &CodesView::vaultChanged);
    connect(&m_vault, &AuthenticatorVault::isReadyChanged, this, &CodesView::vaultChanged);
    // After the view's own connections, so that a link that waited for the vault is offered
    // once the page shows the vault as it now is.
    m_intake = new CodeIntake(
        m_vault, [this](AddDraft draft) { showDraft(std::move(draft)); },
        [this]() -> const AddCodeView* { return m_sheet; }, failureShown(), this);
    vaultChanged();
}

CodesView::~CodesView() = default;

QMenu* CodesView::buildAddMenu()
{
    auto* menu = new QMenu(QStringLiteral("Add Code"), this);
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->setIcon(FallbackIcon::named(QStringLiteral("list-add")));
    QAction* importAction = menu->addAction(FallbackIcon::named(QStringLiteral("document-import")),
        QStringLiteral("Import QR or File"));
    connect(importAction, &QAction::triggered, this, &CodesView::showImportPicker);
    QAction* keyAction = menu->addAction(
        FallbackIcon::named(QStringLiteral("input-keyboard")), QStringLiteral("Enter Setup Key"));
    keyAction->setObjectName(QStringLiteral("enterSetupKeyAction"));
    // Also on the view, so that its shortcut works while the menu is closed; the view's
    // actions are live only while it is on screen.
    keyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction(keyAction);
    connect(keyAction, &QAction::triggered, this, [this] {
        if (m_intake->acceptsImports()) {
            showDraft(AddDraft::manual());
        }
    });
    return menu;
}

void CodesView::buildToolbar(QVBoxLayout* layout)
{
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("codesToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* vaults = toolbar->addAction(
        FallbackIcon::named(QStringLiteral("view-list-details")), QStringLiteral("Vaults"));
    vaults->setObjectName(QStringLiteral("vaultsAction"));
    // Another vault is opened here, as another document is with Ctrl+O elsewhere.
    vaults->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(vaults, &QAction::triggered, this, [this] {
        if (m_openVaults) {
            m_openVaults();
        }
    });
    // "&&" is a literal ampersand, not a mnemonic.
    m_backupAction = toolbar->addAction(
        FallbackIcon::named(QStringLiteral("drive-harddisk")), QStringLiteral("Backup && Sync"));
    m_backupAction->setObjectName(QStringLiteral("backupAction"));
    m_backupAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(m_backupAction, &QAction::triggered, this, &CodesView::showBackup);
    // A toolbar makes the buttons of its actions take no focus, which would leave these two out
    // of the Tab chain; Space presses them like any other button.
    for (QAction* action : { vaults, m_backupAction }) {
        toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    }

    m_addButton = new QToolButton(toolbar);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(m_addMenu->title());
    m_addButton->setIcon(m_addMenu->icon());
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_addButton->setMenu(m_addMenu);
    toolbar->addWidget(m_addButton);

    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search accounts"));
    // A screen reader says a field's name, not its prompt.
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(240);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &CodesView::searchChanged);
    toolbar->addWidget(m_search);
    auto* find = new QAction(QStringLiteral("Search"), this);
    find->setObjectName(QStringLiteral("searchAction"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    addAction(find);
    layout->addWidget(toolbar);
}

void CodesView::buildPages()
{
    m_pages = new QStackedWidget(this);

    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { m_vault.reload(); });
    auto* unavailable = new MessagePage({ QStringLiteral("changes-prevent") },
        QStringLiteral("Codes unavailable"), QString(), retry);
    m_loadErrorLabel = unavailable->descriptionLabel();
    m_unavailablePage = unavailable;
    m_unavailablePage->setObjectName(QStringLiteral("unavailablePage"));

    auto* checkApproval = new QPushButton(QStringLiteral("Check Approval"));
    checkApproval->setObjectName(QStringLiteral("checkApprovalButton"));
    checkApproval->setDefault(true);
    connect(checkApproval, &QPushButton::clicked, this, &CodesView::showBackup);
    m_waitingPage = new MessagePage({ QStringLiteral("appointment-soon") },
        QStringLiteral("Waiting for Approval"),
        QStringLiteral("The vault will open here once the owner approves this device."),
        checkApproval);
    m_waitingPage->setObjectName(QStringLiteral("waitingPage"));
    m_waitingPage->installEventFilter(this);

    m_emptyAddButton = new QPushButton(m_addMenu->icon(), m_addMenu->title());
    m_emptyAddButton->setObjectName(QStringLiteral("emptyAddButton"));
    m_emptyAddButton->setDefault(true);
    m_emptyAddButton->setMenu(m_addMenu);
    m_emptyPage = new MessagePage({ QStringLiteral("view-list-details") },
        QStringLiteral("No verification codes"),
        QStringLiteral("Add a setup key or scan the QR code from a site\u2019s two-factor "
                       "authentication settings."),
        m_emptyAddButton);
    m_emptyPage->setObjectName(QStringLiteral("emptyPage"));

    auto* noResults = new MessagePage({ QStringLiteral("edit-find") }, QString(),
        QStringLiteral("Check the spelling or try a new search."));
    m_noResultsTitle = noResults->titleLabel();
    m_noResultsPage = noResults;
    m_noResultsPage->setObjectName(QStringLiteral("noResultsPage"));

    m_model = new CodeListModel(this);
    m_delegate = new CodeRowDelegate(this);
    m_delegate->setNow(m_clock.now());
    m_list = new CodeListView;
    m_list->setObjectName(QStringLiteral("codeList"));
    m_list->setAccessibleName(QStringLiteral("Verification codes"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows elide their names to fit, so there is never anything to scroll to sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);
    // The current row is the one Return and the Copy key copy: it is always shown, also when it
    // became current without a click (the first row as the list takes the focus).
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) {
            if (current.isValid() && !m_list->selectionModel()->isSelected(current)) {
                m_list->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            }
        });
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex& index) { copyCode(index.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, &CodesView::showRowMenu);

    for (QWidget* page : { m_unavailablePage, m_waitingPage, m_emptyPage, m_noResultsPage,
             static_cast<QWidget*>(m_list) }) {
        m_pages->addWidget(page);
    }
}

void CodesView::vaultChanged()
{
    // Reading the accounts parses every stored link, so it is done once per change of the
    // vault, not once per letter typed into the search field.
    m_codes = m_vault.codes();
    refresh();
}

void CodesView::refresh()
{
    const bool ready = m_vault.isReady();
    const bool editable = ready && m_vault.canEdit();
    m_backupAction->setEnabled(ready);
    m_addMenu->setEnabled(editable);
    m_addButton->setEnabled(editable);
    m_emptyAddButton->setEnabled(editable);
    if (m_removeConfirmation) {
        m_removeConfirmation->setInformativeText(removalMessage());
    }

    QWidget* page = m_list;
    const LocalVault& local = m_vault.local();
    if (const auto& loadError = m_vault.loadError()) {
        m_loadErrorLabel->setText(KeyringAdvice::withAdvice(*loadError));
        page = m_unavailablePage;
    } else if (local.pendingInvite || local.pendingCloudKitShare) {
        page = m_waitingPage;
    } else {
        if (m_codes.empty()) {
            page = m_emptyPage;
        } else {
            std::vector<VerificationCode> matching = CodeListModel::matching(m_codes, m_query);
            if (matching.empty()) {
                m_noResultsTitle->setText(
                    QStringLiteral("No Results for \u201C%1\u201D").arg(isolated(m_query)));
                page = m_noResultsPage;
            }
            const QModelIndex current = m_list->currentIndex();
            const std::optional<Uuid> currentID = current.isValid()
                ? std::optional(m_model->code(current.row()).entry.id)
                : std::nullopt;
            m_model->setCodes(std::move(matching));
            if (currentID && !m_list->currentIndex().isValid()) {
                keepCurrent(*currentID, current.row());
            }
        }
    }
    m_pages->setCurrentWidget(page);

    if (page == m_list) {
        if (!m_timeline->isActive()) {
            m_delegate->setNow(m_clock.now());
            m_timeline->start();
        }
        m_list->viewport()->update();
    } else {
        m_timeline->stop();
    }
}

void CodesView::keepCurrent(const Uuid& id, int row)
{
    // The account the keyboard was on stays current while it is still listed, as when a search
    // is cleared.
    for (int at = 0; at < m_model->rowCount(); ++at) {
        if (m_model->code(at).entry.id == id) {
            m_list->setCurrentIndex(m_model->index(at));
            return;
        }
    }
    const bool removed = std::none_of(m_codes.begin(), m_codes.end(),
        [&id](const VerificationCode& code) { return code.entry.id == id; });
    // Gone from the vault, it leaves the current row at its place: on the row that took it, or on
    // the one before when it was the last, never back at the top. Only hidden by the search, it
    // is no row to keep a place for.
    if (removed && m_model->rowCount() > 0) {
        m_list->setCurrentIndex(m_model->index(std::min(row, m_model->rowCount() - 1)));
    }
}

void CodesView::tick()
{
    const auto before = m_delegate->now();
    const auto now = m_clock.now();
    m_delegate->setNow(now);
    // Only what changed is repainted: each row's seconds, and its code when a new period began
    // (or the clock was set). The rows are those inside the viewport; no others are painted.
    QWidget* viewport = m_list->viewport();
    const QRect visible = viewport->rect();
    const QFont font = m_list->font();
    QRegion changed;
    for (QModelIndex index = m_list->indexAt(visible.topLeft()); index.isValid();
         index = index.siblingAtRow(index.row() + 1)) {
        const QRect row = m_list->visualRect(index);
        if (!row.intersects(visible)) {
            break;
        }
        const int period = m_model->code(index.row()).token.period;
        const bool newCode = TOTP::counter(period, before) != TOTP::counter(period, now);
        changed += m_delegate->changingRect(row, font, newCode);
    }
    viewport->update(changed);
}

void CodesView::searchChanged(const QString& query)
{
    m_query = query;
    refresh();
}

void CodesView::showDraft(AddDraft draft)
{
    // A new draft is a new sheet: it replaces one that is still open.
    if (m_sheet) {
        m_sheet->close();
    }
    QPointer<AuthenticatorVault> vault(&m_vault);
    QPointer<CodesView> view(this);
    auto* sheet = new AddCodeView(
        std::move(draft),
        [vault, view](const std::vector<OTPAuthURI>& tokens) {
            if (!vault || !view) {
                throw VaultError(VaultError::Case::invalidVault);
            }
            view->addCodes(tokens);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A finished sheet holds nothing back, even before it is deleted: closed by the window
    // manager (or by close()) it finishes before its deletion is posted, and still holds its
    // typed text when the intake looks.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet) {
            m_sheet = nullptr;
        }
    });
    // Queued: the next sheet opens once this one is through closing, whichever way it closed.
    connect(sheet, &QDialog::finished, m_intake, &CodeIntake::sheetClosed, Qt::QueuedConnection);
    m_sheet = sheet;
    sheet->open();
}

void CodesView::addCodes(const std::vector<OTPAuthURI>& tokens)
{
    std::unordered_set<Uuid, UuidHash> listed;
    for (const VerificationCode& code : m_codes) {
        listed.insert(code.entry.id);
    }
    m_vault.add(tokens);
    // The list shows what was added: the first added code in its order becomes current. One the
    // search hides leaves the current row where it was.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!listed.contains(m_model->code(row).entry.id)) {
            const QModelIndex added = m_model->index(row);
            m_list->setCurrentIndex(added);
            m_list->scrollTo(added);
            return;
        }
    }
}

void CodesView::copyCode(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const VerificationCode& code = m_model->code(row);
    // The rows move to the time of the click before the code is taken from them: just after a
    // period ends, the new code is both the one copied and the one on screen.
    m_delegate->setNow(m_clock.now());
    const QString value = QString::fromStdString(TOTP::code(code.token, m_delegate->now()));
    m_pasteboard.copySecret(value, copiedLifetime);
    m_delegate->setCopied(code.entry.id);
    m_clearFeedback->start(copiedFeedback);
    m_list->viewport()->update();
}

void CodesView::endCopiedFeedback()
{
    m_delegate->setCopied(std::nullopt);
    m_list->viewport()->update();
}

void CodesView::showRowMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    // A reader's rows have a menu without items, which is no menu at all.
    if (!index.isValid() || !m_vault.canEdit()) {
        return;
    }
    const CodeEntry entry = m_model->code(index.row()).entry;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(
        FallbackIcon::named(QStringLiteral("edit-delete")), QStringLiteral("Remove Code"));
    connect(remove, &QAction::triggered, this, [this, entry] { confirmRemoval(entry); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

QString CodesView::removalMessage() const
{
    if (m_vault.local().destination() == VaultDestination::onDevice) {
        return QStringLiteral("The code will be removed from this vault.");
    }
    return QStringLiteral(
        "The code will also be removed from devices connected to this vault when they sync.");
}

void CodesView::confirmRemoval(const CodeEntry& entry)
{
    if (m_removeConfirmation) {
        m_removeConfirmation->close();
    }
    m_deleteCode = entry;
    const QString title = QStringLiteral("Remove verification code?");
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("removeConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(removalMessage());
    QPushButton* remove
        = box->addButton(QStringLiteral("Remove Code"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removeCodeButton"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    const Uuid id = entry.id;
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, id](QAbstractButton* button) {
        if (button == remove) {
            removeCode(id);
        }
    });
    connect(box, &QDialog::finished, this, [this, box] {
        if (m_removeConfirmation == box) {
            m_deleteCode.reset();
        }
    });
    m_removeConfirmation = box;
    box->open();
}

void CodesView::removeCode(const Uuid& id)
{
    FailureReport::run([this, &id] { m_vault.remove(id); }, failureShown());
}

FailureReport::Show CodesView::failureShown()
{
    return [this](const QString& message) { showError(message); };
}

void CodesView::showError(const QString& message)
{
    m_error = message;
    // One alert at a time: a new error replaces the text of the one on screen.
    if (m_errorAlert) {
        m_errorAlert->setInformativeText(message);
        return;
    }
    auto* alert
        = openErrorAlert(this, QStringLiteral("Couldn\u2019t complete the operation"), message);
    connect(alert, &QDialog::finished, this, [this] { m_error.reset(); });
    m_errorAlert = alert;
}

void CodesView::showBackup()
{
    if (m_backupSheet) {
        m_backupSheet->raise();
        return;
    }
    if (m_screenServices) {
        m_backupSheet = BackupSheet::present(m_vault, m_library, *m_screenServices, this);
    }
}

void CodesView::showImportPicker()
{
    auto* panel = new QFileDialog(this, QStringLiteral("Import QR or File"));
    panel->setObjectName(QStringLiteral("importPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilters(importNameFilters());
    connect(panel, &QFileDialog::fileSelected, m_intake, &CodeIntake::importFile);
    panel->open();
}

void CodesView::openLink(const OpenedLink& link)
{
    m_intake->openLink(link);
}

void CodesView::waitingPageShown()
{
    // What appears takes the focus (ScreenFocus), unless the user is at a control of this window
    // right now. At start, behind another window or under a sheet, the user is not: the focus is
    // placed for when the window is active again, which takes nothing from the sheet.
    QWidget* focus = window()->focusWidget();
    if (isActiveWindow() && focus != window() && ScreenFocus::takesKeys(focus)) {
        return;
    }
    ScreenFocus::reveal(m_waitingPage);
}

bool CodesView::eventFilter(QObject* watched, QEvent* event)
{
    // A window coming back from being minimised shows nothing new.
    if (watched == m_waitingPage && event->type() == QEvent::Show && !event->spontaneous()) {
        waitingPageShown();
    }
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    if (watched == m_list && (key == Qt::Key_Return || key == Qt::Key_Enter)
        && m_list->currentIndex().isValid()) {
        copyCode(m_list->currentIndex().row());
        return true;
    }
    // The list would copy the row's display text, its name, to the clipboard, where nothing
    // clears it; the Copy key copies what a click copies. Taken even without a current row.
    if (watched == m_list && keyEvent->matches(QKeySequence::Copy)) {
        if (m_list->currentIndex().isValid()) {
            copyCode(m_list->currentIndex().row());
        }
        return true;
    }
    // Escape clears the search, as in any search field, and in the list it filters: the list
    // shows every code again. Without a search, Escape is left to the window.
    if ((watched == m_search || watched == m_list) && key == Qt::Key_Escape
        && !m_search->text().isEmpty()) {
        m_search->clear();
        return true;
    }
    // Down, Return and Enter in the search field go on to the first match, where Return copies.
    const bool onward = key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == m_search && onward
        && (keyEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_pages->currentWidget() == m_list && m_model->rowCount() > 0) {
            m_list->setCurrentIndex(m_model->index(0));
            m_list->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tallykeep
