// FakeNetworkMonitor: a network watch whose reports the test sends itself, and a factory that
// counts the monitors it made.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "network/NetworkMonitor.h"

namespace tallykeep {

class FakeNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT

public:
    using NetworkMonitor::NetworkMonitor;

    void start() override { ++m_starts; }
    int starts() const noexcept { return m_starts; }
    // Delivers one report, as the platform would after start().
    void report(bool available) { emit availabilityReported(available); }

private:
    int m_starts = 0;
};

// Hands out FakeNetworkMonitors and keeps a weak view of each, so a test can drive the one the
// library started and see that it was destroyed with the library.
class FakeNetworkMonitorFactory {
public:
    std::unique_ptr<NetworkMonitor> make();

    int created() const noexcept { return static_cast<int>(m_monitors.size()); }
    // The last monitor made, or null when it is gone or none was made.
    FakeNetworkMonitor* last() const;

private:
    std::vector<QPointer<FakeNetworkMonitor>> m_monitors;
};

} // namespace tallykeep
