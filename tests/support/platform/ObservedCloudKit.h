// ObservedCloudKit: a cloud database seen through a test: it counts the record reads and commits
// made through it, and runs a step of the test right before its next commit, as another computer
// or person acting between an operation's reads and its commit, before its next read (a slow
// read held mid-flight), or before it asks who is signed in, and can lose the reply of a commit
// it made. Everything else passes through.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitContainer.h"

namespace tallykeep::clouddbtest {

struct CloudKitObservation {
    // Run once, before the next commit of either database, and then cleared.
    std::function<QCoro::Task<void>()> beforeNextCommit;
    // Run once, before the next record read of either database, and then cleared; what it throws
    // is the read's failure.
    std::function<QCoro::Task<void>()> beforeNextFetch;
    // Run once, right before the next lookup of the current iCloud user, and then cleared.
    std::function<void()> beforeNextUserLookup;
    // The commit that makes commits this number is made, but its reply is lost: the caller
    // sees a network failure.
    std::optional<int> loseReplyOfCommit;
    int fetches = 0;
    int commits = 0;
};

class ObservedCloudKit final : public CloudKitService {
public:
    explicit ObservedCloudKit(std::shared_ptr<CloudKitService> inner);

    std::shared_ptr<CloudKitContainer> container(const std::string& identifier) override;

    const std::shared_ptr<CloudKitObservation> observation
        = std::make_shared<CloudKitObservation>();

private:
    std::shared_ptr<CloudKitService> m_inner;
};

} // namespace tallykeep::clouddbtest
