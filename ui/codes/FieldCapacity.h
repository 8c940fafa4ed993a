// FieldCapacity: what a single-line field holds, kept whole. A QLineEdit cuts pasted text down to
// its maximum length without a word, and a setup key cut short is saved as a different secret
// that gives wrong codes. A bounded field refuses, whole, any input that would make its text
// longer than it holds, and says so.
#pragma once

#include <QString>
#include <functional>

class QLineEdit;

namespace tallykeep::FieldCapacity {

// What a field holds: QLineEdit's own default maximum length.
inline constexpr int characters = 32767;

// Tells the user that input for the field labelled label was refused.
using Refused = std::function<void(const QString& message)>;

// Bounds the field (which keeps the bound for its life); refused is called each time input is
// refused, with the message to show, and the field's text stays as it was.
void bound(QLineEdit& field, const QString& label, Refused refused);

// "“label” holds up to 32,767 characters: …", in the desktop's locale.
QString message(const QString& label);

} // namespace tallykeep::FieldCapacity
