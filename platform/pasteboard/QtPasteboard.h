// QtPasteboard: the Pasteboard over one of QClipboard's boards: the clipboard, or the desktop's
// selection (the X11 primary selection, which a middle click pastes). Linux keeps no change count
// of its own, so this one counts: each write and each clear we make counts once, and every
// QClipboard::changed for its board that arrives outside our own calls counts as a change by
// someone else. A change we cannot tell apart from ours only counts more, so in doubt a copy is
// left on the board rather than someone else's content cleared.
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

    enum class Board { clipboard, selection };

    // The board of the running QGuiApplication's clipboard. On a desktop without a selection,
    // every write to it fails.
    explicit QtPasteboard(Board board = Board::clipboard, QObject* parent = nullptr);

    bool writeText(const QString& text) override;
    std::int64_t changeCount() const override { return m_changeCount; }
    void clear() override;

private:
    QPointer<QClipboard> m_clipboard;
    // QClipboard::Mode, kept out of this header.
    int m_mode = 0;
    std::int64_t m_changeCount = 0;
    // Set while our own call runs; QClipboard reports our own changes from inside it.
    bool m_changing = false;
};

} // namespace tallykeep
