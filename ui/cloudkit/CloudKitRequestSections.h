// CloudKitRequestSections: the asking side of an exchange of codes between two devices: a section
// that makes ("Create Request", then "Replace Request"), shows the verification code of, copies
// and, where the screen allows it, clears this vault's pending request; and, while a request is
// pending, a section with one field for the answer pasted back and the button that uses it. The
// screen owns the request and the actions; the sections show what it gives them and say which
// button was pressed.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallykeep {

class Form;
class FormSection;
class SecretPasteboard;

class CloudKitRequestSections : public QObject {
    Q_OBJECT

public:
    struct Texts {
        QString header;
        QString footer;
        // Whether the request can be cleared from here ("Clear Request").
        bool clearable = false;
        QString answerHeader;
        // The answer field's title and object name.
        QString answerField;
        QString answerFieldName;
        // The button that uses the answer and its object name.
        QString answerButton;
        QString answerButtonName;
    };

    // Adds both sections to the form; the form owns their widgets. The verification code,
    // selected or copied, goes through the pasteboard, which must outlive the form.
    CloudKitRequestSections(
        Form& form, SecretPasteboard& pasteboard, const Texts& texts, QObject* parent);

    // pending: whether a request is pending; code: its verification code, none when it cannot be
    // computed (the code, copy and clear rows are left out then).
    void show(bool pending, const std::optional<QString>& code);

    QString answer() const;
    void clearAnswer();
    QLineEdit* answerField() const noexcept { return m_answer; }
    QPushButton* requestButton() const noexcept { return m_request; }
    QPushButton* copyButton() const noexcept { return m_copy; }

signals:
    void createRequested();
    void copyRequested();
    void clearRequested();
    void answerSubmitted();

private:
    QPushButton* m_request = nullptr;
    QWidget* m_codeRow = nullptr;
    QLabel* m_code = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_clear = nullptr;
    FormSection* m_answerSection = nullptr;
    QLineEdit* m_answer = nullptr;
    QPushButton* m_use = nullptr;
};

} // namespace tallykeep
