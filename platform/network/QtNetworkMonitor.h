// QtNetworkMonitor: the network watch on Linux, over QNetworkInformation's reachability. Only a
// path that reaches the internet counts as available; a machine on which no backend loads (no
// NetworkManager, no GLib monitor) is reported available once, so that syncing still happens.
#pragma once

#include <QNetworkInformation>

#include "network/NetworkMonitor.h"

namespace tallykeep {

class QtNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT

public:
    using NetworkMonitor::NetworkMonitor;

    void start() override;

    static bool isAvailable(QNetworkInformation::Reachability reachability);

private:
    void reportCurrent();

    bool m_started = false;
    bool m_watching = false;
};

} // namespace tallykeep
