// SecretPasteboard: the program's only writer of the clipboard. copySecret places a code or
// another secret there and empties the clipboard again when its lifetime is over, unless anything
// has been written since, by this program or by any other. A secret selected on screen goes to
// the desktop's selection (the X11 primary selection, which a middle click pastes) the same way.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace tallykeep {

class Clock;
class Pasteboard;

class SecretPasteboard : public QObject {
    Q_OBJECT

public:
    // The pasteboards and the clock must outlive this object. Without a selection, selectSecret
    // places nothing. Clears what is still pending when the application is about to quit.
    SecretPasteboard(Pasteboard& pasteboard, const Clock& clock, QObject* parent = nullptr);
    SecretPasteboard(Pasteboard& pasteboard, Pasteboard* selection, const Clock& clock,
        QObject* parent = nullptr);
    ~SecretPasteboard() override;

    // Never fails visibly: a text that could not be written starts no clear. The lifetime is
    // counted on the clock's timer; the system clock's counts time asleep too.
    void copySecret(const QString& text, std::chrono::duration<double> lifetime);
    // The same on the selection, each with a clear of its own. False when the text could not be
    // placed there (none to place it on, or refused): the caller keeps the secret out of it.
    bool selectSecret(const QString& text, std::chrono::duration<double> lifetime);

    // The pending clears, if any, run now: each board is emptied if it still holds our copy.
    void clearPendingNow();

private:
    class TimedClear;

    std::unique_ptr<TimedClear> m_clipboard;
    std::unique_ptr<TimedClear> m_selection;
};

} // namespace tallykeep
