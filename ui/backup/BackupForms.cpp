// BackupForms: see the header.
#include "backup/BackupForms.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ScreenRows.h"
#include "kit/FormKeys.h"
#include "kit/FormSection.h"

namespace tallykeep {

// Ties two secure fields each to a button of its own and holds the typed text until the owner asks
// for it. An edit in either field runs refresh(), which sets both buttons from the current text. A
// click goes out as a signal without the text, so the receiver reads it through invitationCode()
// or recoveryKey(). No field is cleared from in here: the owner calls the clear methods once the
// text is used or stale.
BackupForms::BackupForms()
{
    setObjectName(QStringLiteral("backupForms"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    m_accept = new FormSection(QStringLiteral("Accept Invitation"),
        QStringLiteral("Open an empty vault and sign in to the account the owner invited."));
    m_accept->setObjectName(QStringLiteral("acceptInvitationSection"));
    layout->addWidget(m_accept);
    m_invitationCode = ScreenRows::secureField(QStringLiteral("Invitation link or code"));
    m_invitationCode->setObjectName(QStringLiteral("invitationCodeField"));
    m_accept->addLabelledRow(QStringLiteral("Invitation link or code"), m_invitationCode);
    m_requestAccess = ScreenRows::formButton(
        QStringLiteral("Request Access"), QStringLiteral("requestAccessButton"));
    m_accept->addRow(m_requestAccess);
    FormKeys::submits(m_invitationCode, m_requestAccess);

    m_restore = new FormSection(QStringLiteral("Restore"));
    m_restore->setObjectName(QStringLiteral("restoreSection"));
    layout->addWidget(m_restore);
    m_recoveryKey = ScreenRows::secureField(QStringLiteral("Recovery key"));
    m_recoveryKey->setObjectName(QStringLiteral("recoveryKeyField"));
    m_restore->addLabelledRow(QStringLiteral("Recovery key"), m_recoveryKey);
    m_restoreCodes = ScreenRows::formButton(
        QStringLiteral("Restore Codes"), QStringLiteral("restoreCodesButton"));
    m_restore->addRow(m_restoreCodes);
    FormKeys::submits(m_recoveryKey, m_restoreCodes);

    connect(m_invitationCode, &QLineEdit::textChanged, this, &BackupForms::refresh);
    connect(m_recoveryKey, &QLineEdit::textChanged, this, &BackupForms::refresh);
    connect(m_requestAccess, &QPushButton::clicked, this, &BackupForms::requestAccess);
    connect(m_restoreCodes, &QPushButton::clicked, this, &BackupForms::restoreCodes);
    // No edit has reached refresh() yet, so this call gives the buttons their first state:
    // disabled while the fields are empty.
    refresh();
}

void BackupForms::setShown(bool accept, bool restore)
{
    m_accept->setVisible(accept);
    m_restore->setVisible(restore);
    // With both false the widget hides as a whole, so the layout around it leaves no gap for it.
    // With (false, true) it shows, holding the Restore section alone.
    setVisible(accept || restore);
}

QString BackupForms::invitationCode() const
{
    return m_invitationCode->text();
}

QString BackupForms::recoveryKey() const
{
    return m_recoveryKey->text();
}

void BackupForms::clearInvitationCode()
{
    m_invitationCode->clear();
}

void BackupForms::clearRecoveryKey()
{
    m_recoveryKey->clear();
}

void BackupForms::refresh()
{
    m_requestAccess->setEnabled(!m_invitationCode->text().isEmpty());
    m_restoreCodes->setEnabled(!m_recoveryKey->text().isEmpty());
}

} // namespace tallykeep
