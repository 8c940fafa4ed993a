// ObservedCloudKit: forwarding decorators of the container and its databases.
#include "ObservedCloudKit.h"

#include <utility>

#include "cloudkit/CloudKitError.h"

namespace tallykeep::clouddbtest {
namespace {

// Puts a forwarding wrapper around a service, its containers and their databases, all holding one
// shared CloudKitObservation. A test sets hooks there, and a call passing from service to
// container to database consults them on its way to the inner object. Wrappers are made anew on
// request and keep no counts of their own, so the totals run across all of them. A hook is moved
// out of the observation before it runs, which is what makes it run once.
class ObservedDatabase final : public CloudKitDatabase {
public:
    ObservedDatabase(
        std::shared_ptr<CloudKitDatabase> inner, std::shared_ptr<CloudKitObservation> observation)
        : m_inner(std::move(inner))
        , m_observation(std::move(observation))
    {
    }
    Scope scope() const override { return m_inner->scope(); }
    QCoro::Task<CloudKitRecord> fetchRecord(CloudKitRecordID recordID) override
    {
        ++m_observation->fetches;
        if (m_observation->beforeNextFetch) {
            // The exchange empties the hook before the step starts, so a read that the step makes
            // through this observation goes straight to the inner database instead of running the
            // step again.
            return afterStep(
                m_inner, std::exchange(m_observation->beforeNextFetch, {}), std::move(recordID));
        }
        return m_inner->fetchRecord(std::move(recordID));
    }
    QCoro::Task<std::map<CloudKitZoneID, std::optional<CloudKitError>>> saveZones(
        std::vector<CloudKitZoneID> zones) override
    {
        return m_inner->saveZones(std::move(zones));
    }
    QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> modifyRecords(
        std::vector<CloudKitRecord> records) override
    {
        return observed(m_inner, m_observation, std::move(records));
    }

private:
    // Static, with the inner database held by value in the coroutine frame: the wrapper may be
    // destroyed while the step is suspended, and the read still has what it needs.
    static QCoro::Task<CloudKitRecord> afterStep(std::shared_ptr<CloudKitDatabase> inner,
        std::function<QCoro::Task<void>()> step, CloudKitRecordID recordID)
    {
        co_await step();
        co_return co_await inner->fetchRecord(std::move(recordID));
    }

    static QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> observed(
        std::shared_ptr<CloudKitDatabase> inner, std::shared_ptr<CloudKitObservation> observation,
        std::vector<CloudKitRecord> records)
    {
        if (observation->beforeNextCommit) {
            // The local keeps the function and its captures alive until the awaited step ends,
            // while the emptied hook lets the step make commits of its own.
            const auto step = std::exchange(observation->beforeNextCommit, {});
            co_await step();
        }
        // Counted after the step, so commits made by the step take the lower numbers. Example:
        // from 0, a step that commits once leaves 1, and the commit it preceded becomes number 2.
        ++observation->commits;
        auto results = co_await inner->modifyRecords(std::move(records));
        // An empty optional equals no number, so by default no reply is lost. The test comes after
        // the inner call has returned, so the records have already been handed over when the
        // caller sees the failure, and a retry meets their effects.
        if (observation->loseReplyOfCommit == observation->commits) {
            observation->loseReplyOfCommit.reset();
            throw CloudKitError(CloudKitError::Code::networkFailure);
        }
        co_return results;
    }

    std::shared_ptr<CloudKitDatabase> m_inner;
    std::shared_ptr<CloudKitObservation> m_observation;
};

class ObservedContainer final : public CloudKitContainer {
public:
    ObservedContainer(
        std::shared_ptr<CloudKitContainer> inner, std::shared_ptr<CloudKitObservation> observation)
        : m_inner(std::move(inner))
        , m_observation(std::move(observation))
    {
    }
    std::string containerIdentifier() const override { return m_inner->containerIdentifier(); }
    QCoro::Task<CloudKitAccountStatus> accountStatus() override { return m_inner->accountStatus(); }
    QCoro::Task<std::string> userRecordName() override
    {
        if (m_observation->beforeNextUserLookup) {
            // Runs synchronously inside the call, before the inner lookup starts; since this is no
            // coroutine, an exception from the hook leaves the call itself rather than the task.
            std::exchange(m_observation->beforeNextUserLookup, {})();
        }
        return m_inner->userRecordName();
    }
    std::shared_ptr<CloudKitDatabase> privateCloudDatabase() override
    {
        return std::make_shared<ObservedDatabase>(m_inner->privateCloudDatabase(), m_observation);
    }
    std::shared_ptr<CloudKitDatabase> sharedCloudDatabase() override
    {
        return std::make_shared<ObservedDatabase>(m_inner->sharedCloudDatabase(), m_observation);
    }
    QCoro::Task<CloudKitShareParticipant> shareParticipant(std::string name) override
    {
        return m_inner->shareParticipant(std::move(name));
    }
    QCoro::Task<CloudKitShareMetadata> shareMetadata(std::string url) override
    {
        return m_inner->shareMetadata(std::move(url));
    }
    QCoro::Task<void> accept(CloudKitShareMetadata metadata) override
    {
        return m_inner->accept(std::move(metadata));
    }

private:
    std::shared_ptr<CloudKitContainer> m_inner;
    std::shared_ptr<CloudKitObservation> m_observation;
};

} // namespace

ObservedCloudKit::ObservedCloudKit(std::shared_ptr<CloudKitService> inner)
    : m_inner(std::move(inner))
{
}

std::shared_ptr<CloudKitContainer> ObservedCloudKit::container(const std::string& identifier)
{
    // Every container gets the same observation, whatever its identifier.
    return std::make_shared<ObservedContainer>(m_inner->container(identifier), observation);
}

} // namespace tallykeep::clouddbtest
