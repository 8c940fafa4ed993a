// ui/common/IsolatedText.h
#pragma once

#include <QString>

#include "common/OneLineText.h"

// Names typed by a user or sent by a peer are shown inside first-strong isolates, so that a
// bidirectional control in them (U+202E, say) cannot reorder the text around them, and on one
// line, each line break a space (OneLineText): a row, a title or a value shows a name as one line
// of text, wherever it came from.
inline QString isolated(const QString& text)
{
    return QChar(0x2068) + tallykeep::OneLineText::oneLine(text) + QChar(0x2069);
}

// The text without the isolates it is shown with: the marks are for showing only, and a copy that
// carried them would no longer match the name (an address pasted into a login form). A name with
// line breaks is shown without them: the label that shows it alone gives it back whole
// (WrappingLabel::setName).
inline QString withoutIsolates(QString shown)
{
    shown.remove(QChar(0x2068));
    shown.remove(QChar(0x2069));
    return shown;
}
