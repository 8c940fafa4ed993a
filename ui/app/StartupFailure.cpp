// StartupFailure: see the header.
#include "app/StartupFailure.h"

#include <QMessageBox>
#include <cstdio>

namespace tallykeep::StartupFailure {

QString title()
{
    return QStringLiteral("Tallykeep");
}

QString alreadyRunning()
{
    return QStringLiteral("Tallykeep is already running with this data folder. Switch to its "
                          "window, or quit it before you start Tallykeep again.");
}

QString linkTooLong()
{
    return QStringLiteral("The link is too long to open in the Tallykeep window that is already "
                          "open. Save it in a text file and import the file instead (Add Code, "
                          "Import QR or File).");
}

namespace {

// Deleted when closed.
QMessageBox* dialogOf(const QString& message)
{
    auto* dialog = new QMessageBox(QMessageBox::Critical, title(), message, QMessageBox::Ok);
    dialog->setObjectName(QStringLiteral("startupFailure"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

} // namespace

int report(const QString& message)
{
    // First, so that a launch from a terminal says it even before the dialog is shown.
    std::fprintf(stderr, "tallykeep: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    dialogOf(message)->exec();
    return 1;
}

} // namespace tallykeep::StartupFailure
