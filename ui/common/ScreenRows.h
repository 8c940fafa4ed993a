// ScreenRows: the small rows the sharing and access screens repeat: the red error line under a
// form, the progress row of a running action, the secure field a pasted code goes into, a
// monospaced value for verification codes and keys, and a borderless button of a list row.
#pragma once

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallykeep::ScreenRows {

// Plain text in red, hidden until setError gives it a message; an iCloud message gets its Linux
// line (ICloudAdvice).
QLabel* errorLine(QWidget* parent = nullptr);
void setError(QLabel* line, const std::optional<QString>& message);

// A busy indicator beside its label.
QWidget* progressRow(const QString& label, QWidget* parent = nullptr);

// A field whose text is never shown, with the title as its placeholder; no completion.
QLineEdit* secureField(const QString& title, QWidget* parent = nullptr);

// Plain text in the monospaced variant of the label's font.
QLabel* monospaced(QWidget* parent = nullptr);
void makeMonospaced(QLabel* label);

// A flat button of a list row, its label on the leading side; destructive ones in red.
QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent = nullptr);

} // namespace tallykeep::ScreenRows
