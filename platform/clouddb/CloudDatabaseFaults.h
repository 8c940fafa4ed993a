// CloudDatabaseFaults: faults a test injects into the cloud database: the next commits of a
// record that lose the race as if another device had saved first, and a change of the signed-in
// user after a number of user lookups, in the middle of an operation. Shared by the calling
// thread and the database thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "clouddb/CloudDatabaseSetting.h"

namespace tallykeep {

class CloudDatabaseFaults {
public:
    // The next count commits that save a record of that name fail with serverRecordChanged on
    // it, and change nothing.
    void loseNextCommits(const std::string& recordName, int count);
    // True, once per pending loss, for a record of that name in a commit.
    bool takeLoss(const std::string& recordName);

    // After lookups more answers of the current user, the signed-in user is the one of the
    // setting (none: signed out).
    void switchUserAfter(int lookups, std::optional<CloudDatabaseSetting> setting);
    // Counts one answer of the current user; the switch, if it is due now, is made.
    void countUserLookup();
    // Set once a switch was made: the setting that stands in for the configured one.
    std::optional<std::optional<CloudDatabaseSetting>> switchedSetting() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_losses;
    std::optional<int> m_lookupsBeforeSwitch;
    std::optional<CloudDatabaseSetting> m_nextSetting;
    std::optional<std::optional<CloudDatabaseSetting>> m_switched;
};

} // namespace tallykeep
