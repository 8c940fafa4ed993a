// NetworkMonitor: the port through which the vault library learns whether a usable network path
// exists, so that vaults catch up with their backups when the network comes back.
#pragma once

#include <QObject>

namespace tallykeep {

class NetworkMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Begins watching. The current state is reported soon afterwards, never from inside this
    // call, and then every change; a monitor that cannot tell reports the network available.
    // Destroying the monitor stops it.
    virtual void start() = 0;

signals:
    void availabilityReported(bool available);
};

} // namespace tallykeep
