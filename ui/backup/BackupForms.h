// BackupForms: the two forms the backup sheet opens for typing: "Accept Invitation" (an
// invitation link or code) and "Restore" (a recovery key). Each is a secure field and its button,
// which is enabled while the field holds any text (spaces count) and which Return in the field
// presses. What the buttons do is the sheet's: the forms only hold the typed text.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace tallykeep {

class FormSection;

class BackupForms : public QWidget {
    Q_OBJECT

public:
    BackupForms();

    void setShown(bool accept, bool restore);
    // As typed.
    QString invitationCode() const;
    QString recoveryKey() const;
    void clearInvitationCode();
    void clearRecoveryKey();
    // The fields, for the focus after a failed action.
    QLineEdit* invitationCodeField() const noexcept { return m_invitationCode; }
    QLineEdit* recoveryKeyField() const noexcept { return m_recoveryKey; }
    // The two forms, as their buttons reveal them.
    FormSection* acceptForm() const noexcept { return m_accept; }
    FormSection* restoreForm() const noexcept { return m_restore; }

signals:
    void requestAccess();
    void restoreCodes();

private:
    void refresh();

    FormSection* m_accept = nullptr;
    QLineEdit* m_invitationCode = nullptr;
    QPushButton* m_requestAccess = nullptr;
    FormSection* m_restore = nullptr;
    QLineEdit* m_recoveryKey = nullptr;
    QPushButton* m_restoreCodes = nullptr;
};

} // namespace tallykeep
