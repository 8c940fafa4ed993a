// OneLineText: one pass over the UTF-16 text; every character but a CR LF's LF stands for one
// character of the one-line form, so positions in the two map by walking them together.
#include "common/OneLineText.h"

#include <algorithm>

namespace tallykeep::OneLineText {
namespace {

// How many characters of the text at the index one character of the one-line form stands for.
qsizetype width(const QString& text, qsizetype index)
{
    const bool crLF = text.at(index) == QLatin1Char('\r') && index + 1 < text.size()
        && text.at(index + 1) == QLatin1Char('\n');
    return crLF ? 2 : 1;
}

} // namespace

bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool hasLineBreak(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), isLineBreak);
}

QString oneLine(const QString& text)
{
    if (!hasLineBreak(text)) {
        return text;
    }
    QString line;
    line.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); index += width(text, index)) {
        const QChar character = text.at(index);
        line.append(isLineBreak(character) ? QChar(QLatin1Char(' ')) : character);
    }
    return line;
}

QString written(const QString& text, qsizetype from, qsizetype length)
{
    qsizetype start = text.size();
    qsizetype index = 0;
    for (qsizetype shown = 0; index < text.size() && shown < from + length; ++shown) {
        if (shown == from) {
            start = index;
        }
        index += width(text, index);
    }
    return start < index ? text.mid(start, index - start) : QString();
}

} // namespace tallykeep::OneLineText
