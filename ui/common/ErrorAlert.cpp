// openErrorAlert: the warning alert every view opens for a failure.
#include "common/ErrorAlert.h"

#include <QMessageBox>
#include <QPushButton>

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
    alert->open();
    return alert;
}

} // namespace tallykeep
