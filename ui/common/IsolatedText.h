// ui/common/IsolatedText.h
#pragma once

#include <QString>

// Names typed by a user or sent by a peer are shown inside first-strong isolates, so that a
// bidirectional control in them (U+202E, say) cannot reorder the text around them.
inline QString isolated(const QString& text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}
