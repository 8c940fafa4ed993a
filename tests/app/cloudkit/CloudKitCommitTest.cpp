// The atomic commit of the iCloud client: how every reply of the cloud database reaches the
// caller. A lost race on any committed record is a conflict the caller retries, even when the
// records before it only report that the batch failed; a record the reply leaves out is
// unavailable; every other failure passes on as it came.
#include <gtest/gtest.h>

#include "FakeCloudKit.h"
#include "TaskRunner.h"
#include "cloudkit/CloudKitRecords.h"
#include "errors/VaultError.h"

namespace tallykeep {
namespace {

using Code = CloudKitError::Code;
using Results = FakeCloudKit::RecordResults;

// Commits the same three records against a fake database under a table of scripted replies and
// checks what the caller gets. A reply is either a result for each record or an error thrown for
// the whole request. Whatever the commit raises is folded into one comparable value, so vault
// errors and cloud database errors fit in the same table. A final test covers an empty commit,
// where there is no record that could have lost a race.
const CloudKitZoneID zone { "vault-zone", std::string(CloudKitZoneID::currentUserDefaultName) };
const CloudKitRecordID snapshotID { "snapshot", zone };
const CloudKitRecordID ownerID { "owner-share-state-v1", zone };
const CloudKitRecordID shareID { "share-1", zone };
// Not among the committed records, so a failure listed under it says nothing about this commit.
const CloudKitRecordID foreignID { "elsewhere", zone };

// The order matters to the table below: the snapshot comes first and the share last, so a race on
// the share is found after two batch failures.
std::vector<CloudKitRecord> committed()
{
    return { CloudKitRecord::make("AuthenticatorVaultSnapshot", snapshotID),
        CloudKitRecord::make("AuthenticatorVaultShareOwner", ownerID),
        CloudKitRecord::make("cloudkit.share", shareID) };
}

CloudKitError error(Code code)
{
    return CloudKitError(code);
}

// A partial failure with a single inner error, filed under the given record.
CloudKitError partial(const CloudKitRecordID& id, Code code)
{
    return CloudKitError::partial({ { id, CloudKitError(code) } });
}

// The starting point for the other replies: each record maps to itself as saved, and withResults
// then replaces or removes entries.
Results savedAll(const std::vector<CloudKitRecord>& records)
{
    Results results;
    for (const CloudKitRecord& record : records) {
        results.insert_or_assign(record.recordID, record);
    }
    return results;
}

// What the commit raised: a vault error's case, or a cloud database error's code.
struct Raised {
    // At most one of the two is set. Both empty means that the commit succeeded, which is what {}
    // stands for in the table.
    std::optional<VaultError::Case> vaultError;
    std::optional<Code> cloudKitError;

    // Compares both members, so a vault error never equals a cloud database error.
    bool operator==(const Raised&) const = default;
};

// An exception of another type is not caught here. It leaves the function and fails the test
// instead of passing for one of the expected results.
Raised raisedBy(std::exception_ptr failure)
{
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const VaultError& thrown) {
        return { thrown.errorCase(), std::nullopt };
    } catch (const CloudKitError& thrown) {
        return { std::nullopt, thrown.code() };
    }
}

Raised vault(VaultError::Case errorCase)
{
    return { errorCase, std::nullopt };
}

Raised cloudKit(Code code)
{
    return { std::nullopt, code };
}

struct Reply {
    const char* name;
    // Left null in the rows where the whole request throws, because no record results exist then.
    std::function<Results(const std::vector<CloudKitRecord>&)> results;
    std::optional<CloudKitError> thrown;
    Raised expected;
};

TEST(CloudKitCommit, EveryReplyReachesTheCallerAsTheRetryLogicNeedsIt)
{
    // Errors replace saved entries first and missing records are erased afterwards. The returned
    // function holds its own copies of both lists, since it runs long after this call has ended.
    const auto withResults = [](std::vector<std::pair<CloudKitRecordID, CloudKitError>> errors,
                                 std::vector<CloudKitRecordID> missing = {}) {
        return [errors, missing](const std::vector<CloudKitRecord>& records) {
            Results results = savedAll(records);
            for (const auto& [id, failure] : errors) {
                results.insert_or_assign(id, failure);
            }
            for (const auto& id : missing) {
                results.erase(id);
            }
            return results;
        };
    };
    // The rows fix an order of precedence. A batch failure only says that another record failed,
    // so a race, an alreadyShared or a missing record found after it wins; it is reported itself
    // when nothing better explains the failure. For example, batchRequestFailed on the snapshot
    // with the share missing gives syncUnavailable. A race inside a thrown partial failure is a
    // conflict under ownerID, which was committed, but stays partialFailure under foreignID, which
    // was not.
    const std::vector<Reply> replies {
        { "every record saved", savedAll, std::nullopt, {} },
        { "the second record missing", withResults({}, { ownerID }), std::nullopt,
            vault(VaultError::Case::syncUnavailable) },
        { "no results at all", [](const auto&) { return Results {}; }, std::nullopt,
            vault(VaultError::Case::syncUnavailable) },
        { "the first record lost the race",
            withResults({ { snapshotID, error(Code::serverRecordChanged) },
                { ownerID, error(Code::batchRequestFailed) },
                { shareID, error(Code::batchRequestFailed) } }),
            std::nullopt, vault(VaultError::Case::syncConflict) },
        { "only the share lost the race, after two batch failures",
            withResults({ { snapshotID, error(Code::batchRequestFailed) },
                { ownerID, error(Code::batchRequestFailed) },
                { shareID, error(Code::serverRecordChanged) } }),
            std::nullopt, vault(VaultError::Case::syncConflict) },
        { "a batch failure carrying the race under another record",
            withResults({ { snapshotID, partial(shareID, Code::serverRecordChanged) } }),
            std::nullopt, vault(VaultError::Case::syncConflict) },
        { "the share already shared, after a batch failure",
            withResults({ { snapshotID, error(Code::batchRequestFailed) },
                { ownerID, error(Code::batchRequestFailed) },
                { shareID, error(Code::alreadyShared) } }),
            std::nullopt, cloudKit(Code::alreadyShared) },
        { "a refusal of the first record",
            withResults({ { snapshotID, error(Code::permissionFailure) },
                { ownerID, error(Code::batchRequestFailed) },
                { shareID, error(Code::batchRequestFailed) } }),
            std::nullopt, cloudKit(Code::permissionFailure) },
        { "batch failures alone", withResults({ { ownerID, error(Code::batchRequestFailed) } }),
            std::nullopt, cloudKit(Code::batchRequestFailed) },
        { "a batch failure, then a record missing",
            withResults({ { snapshotID, error(Code::batchRequestFailed) } }, { shareID }),
            std::nullopt, vault(VaultError::Case::syncUnavailable) },
        { "the request lost the race", nullptr, error(Code::serverRecordChanged),
            vault(VaultError::Case::syncConflict) },
        { "a thrown partial failure with the race under a committed record", nullptr,
            partial(ownerID, Code::serverRecordChanged), vault(VaultError::Case::syncConflict) },
        { "a thrown partial failure with the race under another record", nullptr,
            partial(foreignID, Code::serverRecordChanged), cloudKit(Code::partialFailure) },
        { "a network failure", nullptr, error(Code::networkFailure),
            cloudKit(Code::networkFailure) },
    };
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.name);
        FakeCloudKit fake;
        fake.reply = reply.results;
        fake.saveError = reply.thrown;
        const auto database = fake.container("iCloud.test")->privateCloudDatabase();
        const std::exception_ptr failure
            = TaskRunner::finish(CloudKitRecords::commit(committed(), database));
        EXPECT_EQ(raisedBy(failure), reply.expected);
        // The commit saves once and leaves the retry to its caller, even after a conflict.
        EXPECT_EQ(fake.saves, 1);
    }
}

TEST(CloudKitCommit, NothingToCommitPassesAFailureOnUnchanged)
{
    FakeCloudKit fake;
    const auto database = fake.container("iCloud.test")->privateCloudDatabase();
    EXPECT_EQ(TaskRunner::finish(CloudKitRecords::commit({}, database)), nullptr);

    // With records to commit, this same code becomes syncConflict. Here no record can have lost
    // the race, so the error keeps its own type and code. It also shows that an empty commit still
    // reaches the database.
    fake.saveError = CloudKitError(Code::serverRecordChanged);
    EXPECT_EQ(raisedBy(TaskRunner::finish(CloudKitRecords::commit({}, database))),
        cloudKit(Code::serverRecordChanged));
}

} // namespace
} // namespace tallykeep
