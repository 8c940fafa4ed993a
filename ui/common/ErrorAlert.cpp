// openErrorAlert: the warning alert every view opens for a failure.
#include "common/ErrorAlert.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "kit/SecretSelection.h"

namespace tallykeep {

QMessageBox* openErrorAlert(QWidget* parent, const QString& title, const QString& message)
{
    auto* alert = new QMessageBox(parent);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setText(title);
    alert->setInformativeText(message);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("okButton"));
    // Where the style makes its texts selectable, a message that names a vault inside isolates
    // (IsolatedText) is selected and copied as the text itself, as any label of the screens is.
    for (QLabel* text : alert->findChildren<QLabel*>()) {
        new SecretSelection(text);
    }
    alert->open();
    return alert;
}

} // namespace tallykeep
