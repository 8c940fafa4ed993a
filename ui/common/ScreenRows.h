// ScreenRows: the small rows the backup, sharing and access screens repeat: the error line under a
// form, the progress row of a running action, the secure field a pasted code goes into, a
// monospaced value for verification codes and keys, the buttons of a form and of a list row, and
// the emptying of a section's rows before they are built again.
#pragma once

#include <QString>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallykeep::ScreenRows {

// The property that marks a message of a screen (an error, a notice), which is brought into view
// whenever it shows or changes.
inline constexpr const char* messageProperty = "tallykeepMessage";

// Plain text in the error colour, wrapped, hidden until setError gives it a message; an iCloud
// message gets its Linux line (ICloudAdvice).
QLabel* errorLine(QWidget* parent = nullptr);
void setError(QLabel* line, const std::optional<QString>& message);

// Wrapped plain text in the secondary colour, hidden until setNotice gives it a text: what a step
// found that is no failure.
QLabel* noticeLine(QWidget* parent = nullptr);
void setNotice(QLabel* line, const std::optional<QString>& notice);

// A busy indicator beside its label.
QWidget* progressRow(const QString& label, QWidget* parent = nullptr);

// A field whose text is never shown, with the title as its placeholder and accessible name; no
// completion, prediction or spelling help.
QLineEdit* secureField(const QString& title, QWidget* parent = nullptr);

// Plain text in the monospaced variant of the label's font, on one line: a code is never wrapped.
// Selectable, so a secret shown in it needs a SecretSelection (kit/SecretSelection.h).
QLabel* monospaced(QWidget* parent = nullptr);
void makeMonospaced(QLabel* label);

// Wrapped plain text in the secondary colour.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);

enum class ButtonRole { normal, destructive };
// A button of a form. It is never a dialog's default button: Return presses it only while it
// has the focus. A destructive one's text is in the error colour.
QPushButton* formButton(
    const QString& text, const QString& objectName, ButtonRole role = ButtonRole::normal);
// A flat button of a list row, its label on the leading side; destructive ones in the error
// colour.
QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent = nullptr);

// Takes every row out of the layout and deletes it once the event loop is back: a row may be the
// sender of the click being handled.
void clearRows(QLayout* rows);

} // namespace tallykeep::ScreenRows
