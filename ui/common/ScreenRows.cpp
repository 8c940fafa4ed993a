// ScreenRows: plain Qt widgets, coloured from the palette (ScreenColours for the error and
// secondary colours).
#include "common/ScreenRows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "common/ICloudAdvice.h"
#include "common/ScreenColours.h"
#include "kit/ScreenFocus.h"
#include "kit/WrappingLabel.h"

namespace tallykeep::ScreenRows {

namespace {

// Shared by setError and setNotice: works out whether anything changes, writes the text, sets the
// visibility, and scrolls only for a message that is new or newly shown.
void showMessage(QLabel* line, const QString& text, bool shown)
{
    auto* wrapping = qobject_cast<WrappingLabel*>(line);
    // Compared before the setters below overwrite the old state. isHidden() equal to shown means
    // the visibility is about to flip: a hidden line (true) asked to show (true) counts as
    // changed. isHidden() reads the line's own flag, so a line on a page not yet on screen is not
    // taken for a hidden one.
    const bool changed
        = line->isHidden() == shown || (wrapping ? wrapping->fullText() : line->text()) != text;
    if (wrapping) {
        wrapping->setFullText(text);
    } else {
        line->setText(text);
    }
    line->setVisible(shown);
    // Setting the same message again leaves the scroll position where the user put it.
    if (shown && changed) {
        ScreenFocus::bringIntoView(line);
    }
}

} // namespace

QLabel* errorLine(QWidget* parent)
{
    auto* line = new WrappingLabel(parent);
    line->setObjectName(QStringLiteral("errorLine"));
    line->setProperty(messageProperty, true);
    ScreenColours::makeError(line);
    line->hide();
    return line;
}

void setError(QLabel* line, const std::optional<QString>& message)
{
    // The presence of a message decides the visibility, not its text: an empty string still shows
    // the line, while nullopt hides it.
    showMessage(line, ICloudAdvice::withAdvice(message.value_or(QString())), message.has_value());
}

QLabel* noticeLine(QWidget* parent)
{
    // secondaryText makes a WrappingLabel behind the QLabel pointer, so showMessage takes its
    // setFullText branch for notices too.
    QLabel* line = secondaryText(QString(), parent);
    line->setProperty(messageProperty, true);
    line->hide();
    return line;
}

void setNotice(QLabel* line, const std::optional<QString>& notice)
{
    showMessage(line, notice.value_or(QString()), notice.has_value());
}

QWidget* progressRow(const QString& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(row);
    // Equal minimum and maximum put a QProgressBar into its busy state, with no percentage to
    // report.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(80);
    layout->addWidget(bar);
    auto* text = new QLabel(label, row);
    // QLabel's default format would render a label that looks like markup as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    row->setAccessibleName(label);
    row->hide();
    return row;
}

QLineEdit* secureField(const QString& title, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
        | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    return field;
}

void makeMonospaced(QLabel* label)
{
    // The system's fixed font brings its own size, so the label's point size is put back to match
    // the text around it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
    label->setWordWrap(false);
}

QLabel* monospaced(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeMonospaced(label);
    return label;
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new WrappingLabel(parent);
    label->setFullText(text);
    ScreenColours::makeSecondary(label);
    return label;
}

QPushButton* formButton(const QString& text, const QString& objectName, ButtonRole role)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    if (role == ButtonRole::destructive) {
        ScreenColours::makeError(button);
    }
    return button;
}

QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    // Clear of the focus ring that runs round its edge.
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 6px;"));
    if (destructive) {
        ScreenColours::makeError(button);
    }
    return button;
}

void clearRows(QLayout* rows)
{
    // Taking an item shifts the rest down, so index 0 is taken until the layout returns null.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Deletion waits for the event loop, so the row is hidden and detached now; otherwise
            // it would stay visible among the rows built next.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt hands the item over to the caller. Deleting it does not delete the widget it
        // held, which has its own deleteLater above.
        delete item;
    }
}

} // namespace tallykeep::ScreenRows
