// OneLineText: the line breaks a one-line text is drawn without. A name that came in a link, in a
// file or from another computer is kept as it came, line breaks and all, but every row, list,
// title and label shows it on one line: a painter or a label given "Bank of⏎the North" in a
// line's height draws two halves of lines cut by each other, and a window title or a tooltip
// two lines. The same breaks become spaces where a person types or pastes into a one-line field
// (OneLineFields), which then holds what it shows.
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

// What the characters [from, from + length) of oneLine(text) stand for in the text itself: a
// space made of a line break is that break again.
QString written(const QString& text, qsizetype from, qsizetype length);

} // namespace tallykeep::OneLineText
