// Injected faults of the cloud database.
#include "clouddb/CloudDatabaseFaults.h"

namespace tallykeep {

// Holds injected faults behind one mutex, so that the thread arming them and the thread consuming
// them see consistent state: commit losses count down per record name, and a user switch counts
// down per lookup, then stays in force for readers of the switched setting.
void CloudDatabaseFaults::loseNextCommits(const std::string& recordName, int count)
{
    const std::lock_guard lock(m_mutex);
    m_losses[recordName] = count;
}

bool CloudDatabaseFaults::takeLoss(const std::string& recordName)
{
    const std::lock_guard lock(m_mutex);
    const auto loss = m_losses.find(recordName);
    if (loss == m_losses.end() || loss->second <= 0) {
        return false;
    }
    --loss->second;
    return true;
}

void CloudDatabaseFaults::switchUserAfter(int lookups, std::optional<CloudDatabaseSetting> setting)
{
    const std::lock_guard lock(m_mutex);
    m_lookupsBeforeSwitch = lookups;
    m_nextSetting = std::move(setting);
    if (lookups <= 0) {
        m_switched = m_nextSetting;
        m_lookupsBeforeSwitch.reset();
    }
}

void CloudDatabaseFaults::countUserLookup()
{
    const std::lock_guard lock(m_mutex);
    // With two lookups armed, the first call leaves 1 and the second reaches 0 and switches.
    // Clearing the counter makes later lookups leave the switch alone.
    if (m_lookupsBeforeSwitch && --*m_lookupsBeforeSwitch <= 0) {
        m_switched = m_nextSetting;
        m_lookupsBeforeSwitch.reset();
    }
}

std::optional<std::optional<CloudDatabaseSetting>> CloudDatabaseFaults::switchedSetting() const
{
    const std::lock_guard lock(m_mutex);
    return m_switched;
}

} // namespace tallykeep
