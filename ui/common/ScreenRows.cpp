// ScreenRows: plain Qt widgets, coloured from the palette except the error and destructive red.
#include "common/ScreenRows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "common/ICloudAdvice.h"

namespace tallykeep::ScreenRows {

QLabel* errorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("errorLine"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: red;"));
    line->hide();
    return line;
}

void setError(QLabel* line, const std::optional<QString>& message)
{
    line->setText(ICloudAdvice::withAdvice(message.value_or(QString())));
    line->setVisible(message.has_value());
}

QWidget* progressRow(const QString& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(row);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(80);
    layout->addWidget(bar);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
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
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
}

QLabel* monospaced(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeMonospaced(label);
    return label;
}

QPushButton* rowButton(const QString& text, bool destructive, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setStyleSheet(destructive ? QStringLiteral("text-align: left; color: red;")
                                      : QStringLiteral("text-align: left;"));
    return button;
}

} // namespace tallykeep::ScreenRows
