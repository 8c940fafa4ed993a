// OneLineText: the line breaks a one-line text is drawn without. A one-line field draws each one
// as a space (a CR LF as two), so a break that comes into a field becomes the space it shows
// (OneLineFields).
#pragma once

#include <QChar>
#include <QString>

namespace tallykeep::OneLineText {

// LF, CR, VT, FF, U+0085, U+2028 and U+2029.
bool isLineBreak(QChar character);
bool hasLineBreak(const QString& text);

// The text with each line break made one space, a CR LF too: as long as the text, less one for
// each CR LF.
QString oneLine(const QString& text);

} // namespace tallykeep::OneLineText
