// ui/common/IsolatedText.h
#pragma once

#include <QString>

// Names typed by a user or sent by a peer are shown inside first-strong isolates, so that a
// bidirectional control in them (U+202E, say) cannot reorder the text around them.
inline QString isolated(const QString& text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

// The text itself, from text shown with isolates: the marks are for showing only, and a copy
// that carried them would no longer match the name (an address pasted into a login form).
inline QString withoutIsolates(QString shown)
{
    shown.remove(QChar(0x2068));
    shown.remove(QChar(0x2069));
    return shown;
}
