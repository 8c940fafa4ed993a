// VaultPickerView: see the header. The rows are rebuilt whenever the catalog or the selection
// changes; the copy button follows whatever the selected vault allows at that moment.
#include "picker/VaultPickerView.h"

#include "codes/FieldCapacity.h"
#include "common/ErrorAlert.h"
#include "common/FailureReport.h"
#include "common/IsolatedText.h"
#include "common/OneLineText.h"
#include "common/ScreenColours.h"
#include "common/UnicodeText.h"
#include "kit/ElidedLabel.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallykeep {
namespace {

constexpr int idRole = Qt::UserRole;

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QWidget* rowWidget(const QString& name, bool selected)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // A long name ends in an ellipsis rather than pushing the checkmark out of the row.
    auto* label = new ElidedLabel(row);
    label->setObjectName(QStringLiteral("vaultName"));
    label->setFullText(isolated(name));
    label->setAccessibleName(OneLineText::oneLine(name));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (selected) {
        auto* check = new QLabel(QStringLiteral("\u2713"), row);
        check->setObjectName(QStringLiteral("checkmark"));
        check->setAccessibleName(QString());
        QPalette palette = check->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        check->setPalette(palette);
        layout->addWidget(check, 0, Qt::AlignVCenter);
    }
    // The list item underneath takes every click on the row, not only those on the text.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

VaultPickerView::VaultPickerView(VaultLibrary& library, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
{
    setObjectName(QStringLiteral("vaultPicker"));
    setWindowTitle(QStringLiteral("Vaults"));
    setMinimumSize(minimumWidth, minimumHeight);

    auto* layout = new QVBoxLayout(this);
    const QString vaults = QStringLiteral("Your Vaults");
    layout->addWidget(sectionHeader(vaults, this));
    m_rows = new QListWidget(this);
    m_rows->setObjectName(QStringLiteral("vaultRows"));
    // A screen reader says a control by its own name, never by a header above it or its prompt.
    m_rows->setAccessibleName(vaults);
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are as wide as the list and elide their names: there is nothing to scroll to sideways.
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_rows, 1);
    connect(m_rows, &QListWidget::itemClicked, this, &VaultPickerView::selectRow);
    connect(m_rows, &QListWidget::itemActivated, this, &VaultPickerView::selectRow);

    layout->addWidget(sectionHeader(QStringLiteral("New Vault"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(QStringLiteral("Vault name"));
    m_name->setAccessibleName(m_name->placeholderText());
    layout->addWidget(m_name);
    m_nameRefused = new QLabel(this);
    m_nameRefused->setObjectName(QStringLiteral("nameRefused"));
    m_nameRefused->setTextFormat(Qt::PlainText);
    m_nameRefused->setWordWrap(true);
    m_nameRefused->hide();
    layout->addWidget(m_nameRefused);
    FieldCapacity::bound(*m_name, m_name->placeholderText(), [this](const QString& message) {
        m_nameRefused->setText(message);
        m_nameRefused->show();
    });
    connect(m_name, &QLineEdit::textChanged, this, &VaultPickerView::updateActions);
    connect(m_name, &QLineEdit::textChanged, m_nameRefused, &QWidget::hide);
    connect(m_name, &QLineEdit::returnPressed, this, &VaultPickerView::create);

    auto* buttons = new QHBoxLayout;
    m_create = new QPushButton(QStringLiteral("Create Vault"), this);
    m_create->setObjectName(QStringLiteral("createButton"));
    connect(m_create, &QPushButton::clicked, this, &VaultPickerView::create);
    buttons->addWidget(m_create);
    m_copy = new QPushButton(QStringLiteral("Copy Current Vault"), this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    connect(m_copy, &QPushButton::clicked, this, &VaultPickerView::copy);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_copyFooter = new QLabel(
        QStringLiteral(
            "A copy starts on this device. Choose its backup location in Backup & Sync."),
        this);
    m_copyFooter->setObjectName(QStringLiteral("copyFooter"));
    m_copyFooter->setWordWrap(true);
    ScreenColours::makeSecondary(m_copyFooter);
    layout->addWidget(m_copyFooter);

    // No button box: it would make "Done" the default button, and Return in the name field
    // must create a vault, never close the sheet.
    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    closing->addWidget(done);
    layout->addLayout(closing);

    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(&m_library, &VaultLibrary::catalogChanged, this, &VaultPickerView::buildRows);
    connect(&m_library, &VaultLibrary::selectedChanged, this, &VaultPickerView::buildRows);
    buildRows();
}

void VaultPickerView::buildRows()
{
    m_rows->clear();
    if (const auto& catalog = m_library.catalog()) {
        for (const VaultSummary& vault : catalog->vaults) {
            const bool selected = vault.id == catalog->selectedID;
            const QString name = QString::fromStdString(vault.name);
            auto* item = new QListWidgetItem(m_rows);
            item->setData(idRole, QString::fromStdString(vault.id.text()));
            item->setData(Qt::AccessibleTextRole, OneLineText::oneLine(name));
            // The row widget lets the mouse through to the list, so the list shows the tooltip.
            item->setData(Qt::ToolTipRole, isolated(name));
            QWidget* row = rowWidget(name, selected);
            // No width of its own: a row spans the list, however long its name.
            item->setSizeHint(QSize(0, row->sizeHint().height()));
            m_rows->setItemWidget(item, row);
            if (selected) {
                // The keyboard starts where the checkmark is, not on the first row.
                m_rows->setCurrentItem(item);
            }
        }
    }
    if (AuthenticatorVault* selected = m_library.selected()) {
        // The copy button follows the selected vault's state, which changes without the library.
        connect(selected, &AuthenticatorVault::localChanged, this, &VaultPickerView::updateActions,
            Qt::UniqueConnection);
        connect(selected, &AuthenticatorVault::isReadyChanged, this,
            &VaultPickerView::updateActions, Qt::UniqueConnection);
    }
    updateActions();
}

void VaultPickerView::updateActions()
{
    AuthenticatorVault* selected = m_library.selected();
    const bool copyable = selected != nullptr && selected->canCopy();
    m_create->setEnabled(hasName());
    m_copy->setEnabled(hasName());
    m_copy->setVisible(copyable);
    m_copyFooter->setVisible(copyable);
}

bool VaultPickerView::hasName() const
{
    return !UnicodeText::trimWhitespaceAndNewlines(m_name->text().toStdString()).empty();
}

void VaultPickerView::selectRow(QListWidgetItem* item)
{
    const auto& catalog = m_library.catalog();
    if (item == nullptr || !catalog) {
        return;
    }
    const QString id = item->data(idRole).toString();
    for (const VaultSummary& vault : catalog->vaults) {
        if (QString::fromStdString(vault.id.text()) == id) {
            const VaultSummary summary = vault;
            run([this, summary] { m_library.select(summary); });
            return;
        }
    }
}

void VaultPickerView::create()
{
    // Return in the field arrives here even while the button is disabled.
    if (!hasName()) {
        return;
    }
    run([this] { m_library.create(m_name->text().toStdString()); });
}

void VaultPickerView::copy()
{
    run([this] { m_library.copySelectedVault(m_name->text().toStdString()); });
}

void VaultPickerView::run(const std::function<void()>& action)
{
    if (m_finished || m_alert) {
        return;
    }
    if (!FailureReport::run(action, [this](const QString& message) { showError(message); })) {
        return;
    }
    m_finished = true;
    accept();
}

void VaultPickerView::showError(const QString& message)
{
    m_error = message;
    auto* alert = openErrorAlert(this, QStringLiteral("Couldn\u2019t open the vault"), message);
    connect(alert, &QDialog::finished, this, [this] { m_error.reset(); });
    m_alert = alert;
}

} // namespace tallykeep
