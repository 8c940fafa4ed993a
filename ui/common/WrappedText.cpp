// WrappedText: one pass over the UTF-16 text, counting characters since the last space.
#include "common/WrappedText.h"

namespace tallykeep::WrappedText {
namespace {

constexpr QChar zeroWidthSpace(0x200B);

bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

} // namespace

QString breakable(const QString& text)
{
    QString result;
    // Room for the most breaks that can be added: 45 characters in one run reserve 47.
    result.reserve(text.size() + text.size() / longestRun);
    int run = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        result.append(c);
        // QChar::isSpace() is false for U+200B, so it is tested by itself.
        if (c.isSpace() || c == zeroWidthSpace) {
            run = 0;
            continue;
        }
        ++run;
        const bool last = index + 1 == text.size();
        // The count is not reset here, so a break that cannot go at this place goes to the next
        // one allowed. A run of 45 letters gets breaks after the 20th and 40th, and none at its
        // end.
        if (run < longestRun || last || c.isHighSurrogate()) {
            continue;
        }
        const QChar next = text.at(index + 1);
        if (next.isSpace() || isMark(next)) {
            continue;
        }
        result.append(zeroWidthSpace);
        run = 0;
    }
    return result;
}

} // namespace tallykeep::WrappedText
