// Copying secrets with a timed clear that touches only our own copy, one clear per board.
#include "pasteboard/SecretPasteboard.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "pasteboard/Pasteboard.h"
#include "runtime/Clock.h"

namespace tallykeep {

namespace {

std::chrono::nanoseconds delayOf(std::chrono::duration<double> lifetime)
{
    using namespace std::chrono;
    // About thirty years: far beyond any lifetime a caller gives, and far from overflow.
    constexpr double longest = 1.0e9;
    const double seconds = lifetime.count();
    if (!(seconds > 0)) {
        return nanoseconds(0);
    }
    return duration_cast<nanoseconds>(duration<double>(std::min(seconds, longest)));
}

} // namespace

// One board's copy and the clear that ends it.
class SecretPasteboard::TimedClear {
public:
    TimedClear(Pasteboard& pasteboard, const Clock& clock, QObject* context)
        : m_pasteboard(pasteboard)
        , m_timer(clock.makeTimer())
    {
        QObject::connect(
            m_timer.get(), &ClockTimer::timeout, context, [this] { clearIfUnchanged(); });
    }

    bool place(const QString& text, std::chrono::duration<double> lifetime)
    {
        if (!m_pasteboard.writeText(text)) {
            // The write took the previous contents with it; nothing of ours is left to clear.
            m_pendingCount.reset();
            m_timer->stop();
            return false;
        }
        m_pendingCount = m_pasteboard.changeCount();
        m_timer->start(delayOf(lifetime));
        return true;
    }

    void clearNow()
    {
        m_timer->stop();
        clearIfUnchanged();
    }

private:
    void clearIfUnchanged()
    {
        const auto pendingCount = std::exchange(m_pendingCount, std::nullopt);
        if (pendingCount && *pendingCount == m_pasteboard.changeCount()) {
            m_pasteboard.clear();
        }
    }

    Pasteboard& m_pasteboard;
    // Only the latest copy can still be cleared: every later write changes the count for good,
    // so the clear of an earlier copy would find a changed count and do nothing. One pending
    // clear therefore stands for all of them.
    std::optional<std::int64_t> m_pendingCount;
    std::unique_ptr<ClockTimer> m_timer;
};

SecretPasteboard::SecretPasteboard(Pasteboard& pasteboard, const Clock& clock, QObject* parent)
    : SecretPasteboard(pasteboard, nullptr, clock, parent)
{
}

SecretPasteboard::SecretPasteboard(
    Pasteboard& pasteboard, Pasteboard* selection, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clipboard(std::make_unique<TimedClear>(pasteboard, clock, this))
    , m_selection(selection ? std::make_unique<TimedClear>(*selection, clock, this) : nullptr)
{
    // On X11 a clipboard manager may take over the contents of a quitting program for good, so
    // a secret still on the clipboard must go before the application object does.
    if (auto* application = QCoreApplication::instance()) {
        connect(
            application, &QCoreApplication::aboutToQuit, this, &SecretPasteboard::clearPendingNow);
    }
}

SecretPasteboard::~SecretPasteboard() = default;

void SecretPasteboard::copySecret(const QString& text, std::chrono::duration<double> lifetime)
{
    m_clipboard->place(text, lifetime);
}

bool SecretPasteboard::selectSecret(const QString& text, std::chrono::duration<double> lifetime)
{
    return m_selection && m_selection->place(text, lifetime);
}

void SecretPasteboard::clearPendingNow()
{
    m_clipboard->clearNow();
    if (m_selection) {
        m_selection->clearNow();
    }
}

} // namespace tallykeep
