// QtNetworkMonitor: see the header.
#include "network/QtNetworkMonitor.h"

#include <QMetaObject>

namespace tallykeep {

void QtNetworkMonitor::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // The backend is shared by the whole process and stays loaded once a monitor asked for it.
    m_watching
        = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (m_watching) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                emit availabilityReported(isAvailable(reachability));
            });
    }
    // Queued, so that the first report reaches a caller that connected after start().
    QMetaObject::invokeMethod(this, &QtNetworkMonitor::reportCurrent, Qt::QueuedConnection);
}

bool QtNetworkMonitor::isAvailable(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Online;
}

void QtNetworkMonitor::reportCurrent()
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    emit availabilityReported(
        !m_watching || information == nullptr || isAvailable(information->reachability()));
}

} // namespace tallykeep
