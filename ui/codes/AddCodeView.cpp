// AddCodeView: the sheet's two forms and the reading of typed input. The order of the checks
// on typed input is fixed (link, then account name, then key) so that the user always sees the
// same message for the same mistake.
#include "codes/AddCodeView.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <utility>

#include "codes/FieldCapacity.h"
#include "common/FailureReport.h"
#include "common/OneLineText.h"
#include "common/UnicodeText.h"
#include "common/WrappedText.h"
#include "kit/IsolatingItemDelegate.h"
#include "otp/Base32.h"
#include "otp/OTPAuthURIList.h"

namespace tallykeep {
namespace {

constexpr int sheetMinimumWidth = 440;
constexpr int sheetMinimumHeight = 300;

std::string trimmed(const QLineEdit* field)
{
    return UnicodeText::trimWhitespaceAndNewlines(field->text().toStdString());
}

// The key field holds a secret: its text goes straight into wiping storage, and so does every
// working copy made of it.
SecureString trimmedSecret(const QLineEdit* field)
{
    const QString text = field->text();
    QStringEncoder encoder(QStringEncoder::Utf8);
    SecureString utf8(static_cast<std::size_t>(encoder.requiredSpace(text.size())), '\0');
    const char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return UnicodeText::trimWhitespaceAndNewlines<SecureString>(utf8);
}

QString footerLine(const char* text, int count)
{
    return QString::fromUtf8(text).arg(count);
}

} // namespace

AddCodeView::AddCodeView(AddDraft draft, SaveAction save, QWidget* parent)
    : QDialog(parent)
    , m_draft(std::move(draft))
    , m_save(std::move(save))
{
    setWindowTitle(m_draft.isImport ? QStringLiteral("Import Codes") : QStringLiteral("Add Code"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);

    auto* layout = new QVBoxLayout(this);
    if (m_draft.isImport) {
        buildImportSection(layout);
    } else {
        buildManualSection(layout);
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    m_error->setPalette(errorPalette);
    m_error->hide();
    layout->addWidget(m_error);
    if (m_draft.refusal) {
        showError(QString::fromStdString(*m_draft.refusal));
    }
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    // The button box would accept on its own; saving decides whether the sheet closes.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &AddCodeView::saveCode);
    layout->addWidget(buttons);

    updateSaveButton();
}

void AddCodeView::buildManualSection(QVBoxLayout* layout)
{
    auto* section = new QGroupBox(QStringLiteral("Account"), this);
    auto* form = new QFormLayout(section);
    m_issuer = new QLineEdit(section);
    m_issuer->setObjectName(QStringLiteral("issuerField"));
    m_account = new QLineEdit(section);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_key = new QLineEdit(section);
    m_key->setObjectName(QStringLiteral("keyField"));
    m_key->setEchoMode(QLineEdit::Password);
    // Keeps input methods from predicting, and remembering, what is typed here.
    m_key->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
        | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    const std::pair<QString, QLineEdit*> rows[] = {
        { QStringLiteral("Service"), m_issuer },
        { QStringLiteral("Account name"), m_account },
        { QStringLiteral("Setup key or otpauth link"), m_key },
    };
    for (const auto& [label, field] : rows) {
        form->addRow(label, field);
        // Never a secret or a name cut short: too long a paste is refused whole, and said.
        FieldCapacity::bound(*field, label, [this](const QString& message) { showError(message); });
    }
    connect(m_key, &QLineEdit::textChanged, this, &AddCodeView::updateSaveButton);
    layout->addWidget(section);
}

void AddCodeView::buildImportSection(QVBoxLayout* layout)
{
    auto* section = new QGroupBox(QStringLiteral("Accounts to import"), this);
    auto* sectionLayout = new QVBoxLayout(section);
    // A file may bring thousands of accounts; a list view holds them without a widget each.
    auto* accounts = new QTreeWidget(section);
    accounts->setObjectName(QStringLiteral("importList"));
    // A screen reader says a list by its own name, never by the box around it.
    accounts->setAccessibleName(section->title());
    accounts->setColumnCount(2);
    accounts->setHeaderHidden(true);
    accounts->setRootIsDecorated(false);
    accounts->setUniformRowHeights(true);
    accounts->setSelectionMode(QAbstractItemView::NoSelection);
    accounts->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The names come from the file or link: shown isolated and on one line, copied as they are.
    accounts->setItemDelegate(new IsolatingItemDelegate(accounts));
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(m_draft.tokens.size()));
    for (const OTPAuthURI& token : m_draft.tokens) {
        auto* row = new QTreeWidgetItem(QStringList {
            token.issuer ? QString::fromStdString(*token.issuer) : QStringLiteral("Account"),
            QString::fromStdString(token.accountName) });
        // Said on one line, as the cells draw them.
        for (int column = 0; column < row->columnCount(); ++column) {
            row->setData(column, Qt::AccessibleTextRole, OneLineText::oneLine(row->text(column)));
        }
        rows.push_back(row);
    }
    accounts->addTopLevelItems(rows);
    accounts->setVisible(!m_draft.tokens.empty());
    sectionLayout->addWidget(accounts);

    QStringList footer;
    if (m_draft.duplicates >= 1) {
        footer << footerLine("Duplicates skipped (%1)", m_draft.duplicates);
    }
    if (m_draft.unreadable >= 1) {
        footer << footerLine("Unreadable entries skipped (%1)", m_draft.unreadable);
    }
    auto* footerLabel = new QLabel(footer.join(QLatin1Char('\n')), this);
    footerLabel->setObjectName(QStringLiteral("importFooter"));
    footerLabel->setTextFormat(Qt::PlainText);
    footerLabel->setVisible(!footer.isEmpty());
    layout->addWidget(section);
    layout->addWidget(footerLabel);
}

bool AddCodeView::hasTypedInput() const
{
    if (m_draft.isImport) {
        return false;
    }
    return !m_issuer->text().isEmpty() || !m_account->text().isEmpty() || !m_key->text().isEmpty();
}

void AddCodeView::showError(const QString& message)
{
    m_error->setText(WrappedText::breakable(message));
    m_error->show();
    fitError();
}

void AddCodeView::fitError()
{
    // A window does not grow on its own for the lines a wrapped label needs at its width, so the
    // label asks for them as its minimum height and the window makes room.
    if (!m_error->isVisibleTo(this)) {
        m_error->setMinimumHeight(0);
        return;
    }
    const QMargins margins = layout()->contentsMargins();
    const int width = contentsRect().width() - margins.left() - margins.right();
    m_error->setMinimumHeight(m_error->heightForWidth(width));
}

void AddCodeView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitError();
}

void AddCodeView::updateSaveButton()
{
    const bool enabled = m_draft.isImport ? !m_draft.tokens.empty() && !m_draft.refusal
                                          : !trimmedSecret(m_key).empty();
    m_saveButton->setEnabled(enabled);
}

void AddCodeView::saveCode()
{
    const bool saved = FailureReport::run(
        [this] { m_save(input()); }, [this](const QString& message) { showError(message); });
    if (saved) {
        accept();
    }
}

std::vector<OTPAuthURI> AddCodeView::input() const
{
    using Case = OTPAuthURIError::Case;
    if (m_draft.isImport) {
        return m_draft.tokens;
    }
    const SecureString key = trimmedSecret(m_key);
    if (UnicodeText::lowercased<SecureString>(key).starts_with("otpauth")) {
        auto report = OTPAuthURIList::importReport(key);
        if (report.tokens.empty()) {
            throw OTPAuthURIError(Case::malformedURI);
        }
        return std::move(report.tokens);
    }
    std::string account = trimmed(m_account);
    if (account.empty()) {
        throw OTPAuthURIError(Case::emptyAccountName);
    }
    std::optional<Bytes> secret = Base32::decode(key);
    if (!secret || secret->empty()) {
        throw OTPAuthURIError(Case::invalidSecret);
    }
    std::string issuer = trimmed(m_issuer);
    OTPAuthURI token;
    if (!issuer.empty()) {
        token.issuer = std::move(issuer);
    }
    token.accountName = std::move(account);
    token.secret = std::move(*secret);
    token.algorithm = OTPAlgorithm::sha1;
    token.digits = 6;
    token.period = 30;
    return { std::move(token) };
}

} // namespace tallykeep
