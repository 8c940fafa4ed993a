// CloudKitRequestSections: see the header. The widgets are built once; show hides and fills them.
#include "cloudkit/CloudKitRequestSections.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/ScreenRows.h"
#include "kit/ClipboardLifetime.h"
#include "kit/FormSection.h"
#include "kit/SecretSelection.h"
#include "kit/SymbolIcon.h"

namespace tallykeep {

// Builds two form sections for an exchange of codes and turns their button presses into signals.
// The owner listens to those signals, does the work, and calls show with the resulting state;
// nothing here changes the request itself. The answer travels the other way: the owner reads it
// with answer when answerSubmitted arrives and empties the field with clearAnswer.
CloudKitRequestSections::CloudKitRequestSections(
    Form& form, SecretPasteboard& pasteboard, const Texts& texts, QObject* parent)
    : QObject(parent)
{
    auto* request = form.addSection(new FormSection(texts.header, texts.footer));
    request->setObjectName(QStringLiteral("requestSection"));
    m_request
        = ScreenRows::formButton(QStringLiteral("Create Request"), QStringLiteral("requestButton"));
    request->addRow(m_request);
    const FormSection::ValueRow code = request->addValueRow(QStringLiteral("Verification Code"));
    m_codeRow = code.row;
    m_codeRow->setObjectName(QStringLiteral("verificationCodeRow"));
    m_code = code.value;
    m_code->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_code);
    SecretSelection::install(m_code, pasteboard, ClipboardLifetime::secret);
    m_copy = ScreenRows::formButton(
        QStringLiteral("Copy Request"), QStringLiteral("copyRequestButton"));
    m_copy->setIcon(symbolIcon(Symbol::copy));
    request->addRow(m_copy);
    // Without clearable, m_clear stays null, which is why show tests it.
    if (texts.clearable) {
        m_clear = ScreenRows::rowButton(QStringLiteral("Clear Request"), true);
        m_clear->setObjectName(QStringLiteral("clearRequestButton"));
        request->addRow(m_clear);
        connect(m_clear, &QPushButton::clicked, this, &CloudKitRequestSections::clearRequested);
    }

    m_answerSection = form.addSection(new FormSection(texts.answerHeader));
    m_answerSection->setObjectName(QStringLiteral("openSection"));
    m_answer = ScreenRows::secureField(texts.answerField);
    m_answer->setObjectName(texts.answerFieldName);
    m_answerSection->addRow(m_answer);
    m_use = ScreenRows::formButton(texts.answerButton, texts.answerButtonName);
    m_answerSection->addRow(m_use);

    connect(m_request, &QPushButton::clicked, this, &CloudKitRequestSections::createRequested);
    connect(m_copy, &QPushButton::clicked, this, &CloudKitRequestSections::copyRequested);
    connect(m_use, &QPushButton::clicked, this, &CloudKitRequestSections::answerSubmitted);
    // Blanks count as text: what they mean is for the action to say.
    connect(m_answer, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_use->setEnabled(!text.isEmpty()); });
    // textChanged does not fire for the field's initial empty text, so the starting state is set
    // by hand.
    m_use->setEnabled(false);
}

// The two arguments act independently: pending sets the request button's text and the answer
// section, code sets the code, copy and clear rows. With pending true and no code, the button
// reads "Replace Request" and an answer can still be entered, but there is nothing to copy. Text
// already typed in the answer field is kept, even while its section is hidden.
void CloudKitRequestSections::show(bool pending, const std::optional<QString>& code)
{
    m_request->setText(
        pending ? QStringLiteral("Replace Request") : QStringLiteral("Create Request"));
    // Without a code the label is emptied, so an earlier code does not linger in the hidden row.
    m_code->setText(code.value_or(QString()));
    m_codeRow->setVisible(code.has_value());
    m_copy->setVisible(code.has_value());
    if (m_clear != nullptr) {
        m_clear->setVisible(code.has_value());
    }
    m_answerSection->setVisible(pending);
}

// Returns the text as typed, with surrounding blanks left in.
QString CloudKitRequestSections::answer() const
{
    return m_answer->text();
}

// Clearing a filled field fires textChanged, which also disables the button that uses the answer.
void CloudKitRequestSections::clearAnswer()
{
    m_answer->clear();
}

} // namespace tallykeep
