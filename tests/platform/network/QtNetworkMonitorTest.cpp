// Tests of the Linux network watch: what counts as available, and the first report after start.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "network/QtNetworkMonitor.h"

namespace tallykeep {
namespace {

using Reachability = QNetworkInformation::Reachability;

TEST(QtNetworkMonitor, OnlyAnInternetPathCountsAsAvailable)
{
    const std::pair<Reachability, bool> cases[] = {
        { Reachability::Online, true },
        { Reachability::Site, false },
        { Reachability::Local, false },
        { Reachability::Disconnected, false },
        { Reachability::Unknown, false },
    };
    for (const auto& [reachability, available] : cases) {
        EXPECT_EQ(QtNetworkMonitor::isAvailable(reachability), available)
            << static_cast<int>(reachability);
    }
}

TEST(QtNetworkMonitor, ReportsTheCurrentStateOnceAfterStartingAndNotDuringStart)
{
    QtNetworkMonitor monitor;
    QSignalSpy reports(&monitor, &NetworkMonitor::availabilityReported);
    monitor.start();
    monitor.start();
    EXPECT_EQ(reports.count(), 0);

    ASSERT_TRUE(reports.wait(2000));
    if (!QNetworkInformation::instance()) {
        // Without a backend the monitor cannot tell, and must not keep vaults from syncing.
        QCoreApplication::processEvents();
        ASSERT_EQ(reports.count(), 1);
        EXPECT_TRUE(reports.at(0).at(0).toBool());
    }
}

} // namespace
} // namespace tallykeep
