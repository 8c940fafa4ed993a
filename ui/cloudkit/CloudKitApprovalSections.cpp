// CloudKitApprovalSections: see the header. The widgets are built once; show hides and fills
// them.
#include "cloudkit/CloudKitApprovalSections.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/ScreenRows.h"
#include "kit/ClipboardLifetime.h"
#include "kit/FormSection.h"
#include "kit/SecretSelection.h"

namespace tallykeep {

// Builds the request field, the review section and the hand-back section once, and turns edits and
// clicks into signals. It holds neither the request nor the approval: the owner changes its own
// state on a signal and calls show, which draws from the arguments alone. Emptying the field from
// code passes through the same change handler as typing, so the owner hears of that too.
CloudKitApprovalSections::CloudKitApprovalSections(Form& form, SecretPasteboard& pasteboard,
    const Texts& texts, const ReviewRows& beforeCode, const ReviewRows& afterCode, QObject* parent)
    : QObject(parent)
{
    auto* paste = form.addSection(new FormSection({}, texts.pasteFooter));
    paste->setObjectName(QStringLiteral("pasteSection"));
    m_field = ScreenRows::secureField(QStringLiteral("Request code"));
    m_field->setObjectName(texts.fieldName);
    paste->addRow(m_field);
    m_review
        = ScreenRows::formButton(QStringLiteral("Review Request"), QStringLiteral("reviewButton"));
    paste->addRow(m_review);

    m_reviewSection = form.addSection(new FormSection({}, texts.reviewFooter));
    m_reviewSection->setObjectName(QStringLiteral("reviewSection"));
    // Calling an empty std::function throws, so a screen without rows of its own can pass {} for
    // either callback.
    if (beforeCode) {
        beforeCode(*m_reviewSection);
    }
    m_code = m_reviewSection->addValueRow(QStringLiteral("Verification Code")).value;
    m_code->setObjectName(QStringLiteral("verificationCode"));
    ScreenRows::makeMonospaced(m_code);
    SecretSelection::install(m_code, pasteboard, ClipboardLifetime::secret);
    if (afterCode) {
        afterCode(*m_reviewSection);
    }
    // This button is the confirmation that both devices show the same code: no dialog follows.
    auto* approve = ScreenRows::formButton(
        QStringLiteral("Codes Match, Approve"), QStringLiteral("approveButton"));
    m_reviewSection->addRow(approve);

    m_handBack = form.addSection(new FormSection({}, texts.handBackFooter));

    connect(m_review, &QPushButton::clicked, this, &CloudKitApprovalSections::reviewRequested);
    connect(approve, &QPushButton::clicked, this, &CloudKitApprovalSections::approveRequested);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Blanks count as text: what they mean is for the review to say.
        m_review->setEnabled(!text.isEmpty());
        // Changing "AB" to "ABC" sends both signals, this one first; changing "AB" to nothing
        // sends only this one.
        emit reviewWithdrawn();
        if (!text.isEmpty()) {
            emit answerWithdrawn();
        }
    });
    // The field starts empty and textChanged has not fired yet, so the handler above cannot have
    // set this.
    m_review->setEnabled(false);
}

void CloudKitApprovalSections::show(const std::optional<QString>& reviewCode, bool handingBack)
{
    // Without a code the label is emptied as well as hidden, so an earlier code does not stay in
    // the widget.
    m_code->setText(reviewCode.value_or(QString()));
    m_reviewSection->setVisible(reviewCode.has_value());
    m_handBack->setVisible(handingBack);
}

QString CloudKitApprovalSections::pasted() const
{
    return m_field->text();
}

void CloudKitApprovalSections::clearPasted()
{
    // QLineEdit reports only real changes: clearing a field that is already empty sends no
    // withdrawal.
    m_field->clear();
}

} // namespace tallykeep
