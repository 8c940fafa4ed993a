// FakeNetworkMonitor: see the header.
#include "FakeNetworkMonitor.h"

namespace tallykeep {

// The caller owns the monitor; the factory keeps only a QPointer, which turns null when the
// monitor is destroyed.
std::unique_ptr<NetworkMonitor> FakeNetworkMonitorFactory::make()
{
    auto monitor = std::make_unique<FakeNetworkMonitor>();
    m_monitors.emplace_back(monitor.get());
    return monitor;
}

FakeNetworkMonitor* FakeNetworkMonitorFactory::last() const
{
    // Looks at the newest entry only: an older monitor that is still alive is not returned in its
    // place.
    return m_monitors.empty() ? nullptr : m_monitors.back().data();
}

} // namespace tallykeep
