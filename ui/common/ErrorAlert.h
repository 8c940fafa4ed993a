// The window's one kind of error alert: a warning with a title, the error's message and "OK",
// deleted when closed. Views keep their own state about it (which alert is open, what it says).
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace tallykeep {

// Opens the alert window-modally over parent and returns it.
QMessageBox* openErrorAlert(QWidget* parent, const QString& title, const QString& message);

} // namespace tallykeep
