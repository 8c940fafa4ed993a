// Copying secrets with a timed clear that touches only our own copy.
#include "pasteboard/SecretPasteboard.h"

#include <QCoreApplication>
#include <algorithm>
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

SecretPasteboard::SecretPasteboard(Pasteboard& pasteboard, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, &SecretPasteboard::clearIfUnchanged);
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
    if (!m_pasteboard.writeText(text)) {
        // The write took the previous contents with it; nothing of ours is left to clear.
        m_pendingCount.reset();
        m_timer->stop();
        return;
    }
    m_pendingCount = m_pasteboard.changeCount();
    m_timer->start(delayOf(lifetime));
}

void SecretPasteboard::clearPendingNow()
{
    m_timer->stop();
    clearIfUnchanged();
}

void SecretPasteboard::clearIfUnchanged()
{
    const auto pendingCount = std::exchange(m_pendingCount, std::nullopt);
    if (pendingCount && *pendingCount == m_pasteboard.changeCount()) {
        m_pasteboard.clear();
    }
}

} // namespace tallykeep
