// FieldCapacity: see the header. The field's own maximum is one character above the bound, so
// that it never cuts input short: anything that would pass the bound reaches the validator
// whole, which refuses it, and the field takes back the whole edit.
#include "codes/FieldCapacity.h"

#include <QLineEdit>
#include <QLocale>
#include <QValidator>

namespace tallykeep::FieldCapacity {
namespace {

class Bound : public QValidator {
public:
    explicit Bound(QObject* parent)
        : QValidator(parent)
    {
    }

    State validate(QString& text, int&) const override
    {
        return text.size() > characters ? Invalid : Acceptable;
    }
};

} // namespace

void bound(QLineEdit& field, const QString& label, Refused refused)
{
    field.setMaxLength(characters + 1);
    field.setValidator(new Bound(&field));
    // Also said for a key typed at the bound: the user sees why nothing happens.
    QObject::connect(&field, &QLineEdit::inputRejected, &field,
        [label, refused = std::move(refused)] { refused(message(label)); });
}

QString message(const QString& label)
{
    return QStringLiteral("\u201C%1\u201D holds up to %2 characters: the longer text "
                          "wasn\u2019t entered.")
        .arg(label, QLocale().toString(characters));
}

} // namespace tallykeep::FieldCapacity
