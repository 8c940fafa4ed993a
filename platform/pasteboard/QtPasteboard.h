// QtPasteboard: the Pasteboard over QClipboard's clipboard mode (the X11 primary selection is left
// alone). Linux keeps no change count of its own, so this one counts: each write and each clear
// we make counts once, and every QClipboard::changed for the clipboard mode that arrives outside
// our own calls counts as a change by someone else. A change we cannot tell apart from ours only
// counts more, so in doubt a copy is left on the clipboard rather than someone else's content
// cleared.
#pragma once

#include <QObject>
#include <QPointer>

#include "pasteboard/Pasteboard.h"

class QClipboard;

namespace tallykeep {

class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT

public:
    // Klipper and other clipboard managers keep no history of data marked with this format.
    static constexpr const char* secretHintFormat = "x-kde-passwordManagerHint";

    // The clipboard of the running QGuiApplication.
    explicit QtPasteboard(QObject* parent = nullptr);

    bool writeText(const QString& text) override;
    std::int64_t changeCount() const override { return m_changeCount; }
    void clear() override;

private:
    QPointer<QClipboard> m_clipboard;
    std::int64_t m_changeCount = 0;
    // Set while our own call runs; QClipboard reports our own changes from inside it.
    bool m_changing = false;
};

} // namespace tallykeep
