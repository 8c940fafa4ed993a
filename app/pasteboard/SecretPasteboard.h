// SecretPasteboard: the program's only writer of the clipboard. copySecret places a code or
// another secret there and empties the clipboard again when its lifetime is over, unless anything
// has been written since, by this program or by any other.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tallykeep {

class Clock;
class ClockTimer;
class Pasteboard;

class SecretPasteboard : public QObject {
    Q_OBJECT

public:
    // The pasteboard and the clock must outlive this object. Clears what is still pending when
    // the application is about to quit.
    SecretPasteboard(Pasteboard& pasteboard, const Clock& clock, QObject* parent = nullptr);
    ~SecretPasteboard() override;

    // Never fails visibly: a text that could not be written starts no clear. The lifetime is
    // counted on the clock's timer; the system clock's counts time asleep too.
    void copySecret(const QString& text, std::chrono::duration<double> lifetime);

    // The pending clear, if any, runs now: the clipboard is emptied if it still holds our copy.
    void clearPendingNow();

private:
    void clearIfUnchanged();

    Pasteboard& m_pasteboard;
    // Only the latest copy can still be cleared: every later write changes the count for good,
    // so the clear of an earlier copy would find a changed count and do nothing. One pending
    // clear therefore stands for all of them.
    std::optional<std::int64_t> m_pendingCount;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace tallykeep
