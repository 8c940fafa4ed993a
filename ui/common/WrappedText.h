// WrappedText: text for a word-wrapped label that must never be cut off. A label wraps only
// between words, so a run of text with no space in it (a long vault name, say) would run past
// the label's edge; zero-width spaces inside such runs give the wrap places to break them.
#pragma once

#include <QString>

namespace tallykeep::WrappedText {

// Longer runs without a space get a break opportunity every this many characters.
inline constexpr int longestRun = 20;

// The text with a zero-width space after every longestRun characters of a run without a space;
// never between the two halves of a surrogate pair or before a combining mark. Text without such
// runs comes back unchanged.
QString breakable(const QString& text);

} // namespace tallykeep::WrappedText
