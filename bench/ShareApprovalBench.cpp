// Approving a share request on an iCloud vault that already has 10 members, on SQLite, beside the
// bare commit of the same three records (snapshot, owner state, share) through the cloud
// database. The approval reads the records, opens and verifies the owner state, seals a grant,
// signs the manifest and commits; the database works on its own thread, so the CPU time reported
// is the client's own work beside it, and the real time includes the database's. Between
// iterations the vault is put back to its 10 members, outside the measurement.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "CloudDatabaseWorld.h"
#include "FakeClock.h"
#include "ShareFixtures.h"
#include "VaultFixtures.h"
#include "cloudkit/CloudKitOwnerAPI.h"
#include "cloudkit/CloudKitVaultAPI.h"

namespace tallykeep {
namespace {

using clouddbtest::CloudDatabaseWorld;
using clouddbtest::Driver;

constexpr int members = 10;

void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tallykeep_bench";
        static char* argv[] = { name, nullptr };
        static QCoreApplication application(argc, argv);
    }
}

template <class T>
QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* result, QEventLoop* loop)
{
    result->emplace(co_await task);
    loop->quit();
}

template <class T> T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    static_cast<void>(storeInto(std::move(task), &result, &loop));
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

using Results = std::map<CloudKitRecordID, CloudKitRecordResult>;

// An owner's vault of 20 codes shared with 10 people, and the request of an eleventh.
struct SharedVault {
    SharedVault()
        : world(Driver::sqlite)
        , cloud(world.open("owner"))
        , owner(std::make_shared<CloudKitOwnerAPI>(clouddbtest::containerIdentifier, cloud, seed))
    {
        CloudKitVaultAPI snapshots(clouddbtest::containerIdentifier, cloud, seed);
        access.uid = "app-owner";
        access.providerAccountID = run(snapshots.providerAccountID());
        const VaultCrypto crypto(seed, VaultDestination::cloudKit);
        run(snapshots.save(
            crypto.seal(VaultFixtures::vaultWithCodes(20).document, 1), 0, crypto.token(), access));
        for (int number = 0; number <= members; ++number) {
            const std::string name = "member" + std::to_string(number);
            auto person = world.open(name);
            const std::string recordName
                = run(person->container(clouddbtest::containerIdentifier)->userRecordName());
            request = ShareFixtures::shareRequest(
                ShareFixtures::device(static_cast<std::uint8_t>(number + 1)), "app-" + name,
                recordName);
            if (number < members) {
                run(owner->approveSharedDevice(
                    request, ManagedVaultRole::editor, crypto.token(), access, clock));
            }
        }
        database = cloud->container(clouddbtest::containerIdentifier)->privateCloudDatabase();
        snapshotID = { "snapshot", CloudKitRecords::zoneID(crypto.token(), access) };
        base = current();
    }

    // The snapshot, owner state and share records as stored now.
    std::vector<CloudKitRecord> current()
    {
        const CloudKitRecord snapshot = run(database->fetchRecord(snapshotID));
        return { snapshot,
            run(database->fetchRecord({ "owner-share-state-v1", snapshotID.zoneID })),
            run(database->fetchRecord(*snapshot.shareReference)) };
    }

    // Puts the three records back as they were with 10 members.
    void restore()
    {
        std::vector<CloudKitRecord> records = current();
        for (std::size_t index = 0; index < records.size(); ++index) {
            records[index].fields = base[index].fields;
            records[index].share = base[index].share;
        }
        run(database->modifyRecords(records));
    }

    Bytes seed = Bytes(32, 0x61);
    FakeClock clock { ShareFixtures::secondsAfterCreation(30) };
    CloudDatabaseWorld world;
    std::shared_ptr<CloudDatabase> cloud;
    std::shared_ptr<CloudKitOwnerAPI> owner;
    VaultRemoteAccess access;
    CloudKitShareRequest request;
    std::shared_ptr<CloudKitDatabase> database;
    CloudKitRecordID snapshotID;
    std::vector<CloudKitRecord> base;
};

void approveShareRequest10Members(benchmark::State& state)
{
    ensureApplication();
    SharedVault vault;
    const std::string token = VaultCrypto(vault.seed, VaultDestination::cloudKit).token();
    for (auto _ : state) {
        const CloudKitShareTicket ticket = run(vault.owner->approveSharedDevice(
            vault.request, ManagedVaultRole::reader, token, vault.access, vault.clock));
        benchmark::DoNotOptimize(ticket.generation);
        state.PauseTiming();
        vault.restore();
        state.ResumeTiming();
    }
}

// The baseline: the three records the approval commits, saved bare in one atomic request.
void commitOfTheApprovalBare(benchmark::State& state)
{
    ensureApplication();
    SharedVault vault;
    const std::string token = VaultCrypto(vault.seed, VaultDestination::cloudKit).token();
    run(vault.owner->approveSharedDevice(
        vault.request, ManagedVaultRole::reader, token, vault.access, vault.clock));
    std::vector<CloudKitRecord> records = vault.current();
    for (auto _ : state) {
        const Results results = run(vault.database->modifyRecords(records));
        for (CloudKitRecord& record : records) {
            record = std::get<CloudKitRecord>(results.at(record.recordID));
        }
    }
}

BENCHMARK(commitOfTheApprovalBare)->Unit(benchmark::kMillisecond);
BENCHMARK(approveShareRequest10Members)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tallykeep
