// CloudKitApprovalSections: the approving side of an exchange of codes between two devices: a
// field for the request pasted from the other device with "Review Request"; the reviewed request
// with its verification code, to compare with the other device, and "Codes Match, Approve"; and
// the section that hands the answer back. The screen adds its own rows around the code and into
// the hand-back section, and owns the reviewed request and the answer; the sections apply the
// field's rule: editing it withdraws the review, and new text (not an emptied field, as after an
// approval) withdraws the answer as well.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallykeep {

class Form;
class FormSection;
class SecretPasteboard;

class CloudKitApprovalSections : public QObject {
    Q_OBJECT

public:
    struct Texts {
        QString pasteFooter;
        QString reviewFooter;
        QString handBackFooter;
        // The request field's object name.
        QString fieldName;
    };
    // Rows of the screen's own in the review section, before and after the verification code.
    using ReviewRows = std::function<void(FormSection& review)>;

    // Adds the three sections to the form; the form owns their widgets. The verification code,
    // selected or copied, goes through the pasteboard, which must outlive the form.
    CloudKitApprovalSections(Form& form, SecretPasteboard& pasteboard, const Texts& texts,
        const ReviewRows& beforeCode, const ReviewRows& afterCode, QObject* parent);

    // reviewCode: the verification code of the reviewed request, none when there is none or it
    // cannot be computed (the review section is left out then); handingBack: whether there is an
    // answer to hand back.
    void show(const std::optional<QString>& reviewCode, bool handingBack);

    QString pasted() const;
    // Empties the field, which withdraws the review and keeps the answer.
    void clearPasted();
    QLineEdit* field() const noexcept { return m_field; }
    // Shown once a request was reviewed.
    FormSection& review() const noexcept { return *m_reviewSection; }
    // Where the screen puts the rows that hand the answer back.
    FormSection& handBack() const noexcept { return *m_handBack; }

signals:
    void reviewRequested();
    void approveRequested();
    // The field changed: the review no longer stands.
    void reviewWithdrawn();
    // New text was typed or pasted: the answer shown belongs to an earlier request.
    void answerWithdrawn();

private:
    QLineEdit* m_field = nullptr;
    QPushButton* m_review = nullptr;
    FormSection* m_reviewSection = nullptr;
    QLabel* m_code = nullptr;
    FormSection* m_handBack = nullptr;
};

} // namespace tallykeep
