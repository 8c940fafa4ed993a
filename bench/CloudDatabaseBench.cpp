// The cloud database and the iCloud client beside baselines measured in the same run: an atomic
// commit of three records (a snapshot, an owner state and one more) through the stand-in, against
// the same three updates in one bare transaction on a plain connection of the same driver and
// login; and a sync of a 500-code vault through the iCloud client on SQLite after another computer
// added a code, against the opening, merging and sealing it does and against the same sync with a
// remote in memory (the engine's own share, its vault file written with fsync included); and the
// administrator's setup of a PostgreSQL database as an organisation has it (1,000 persons, 2,000
// SECURITY DEFINER functions everyone may run, half of them a superuser's, so that the setup
// refuses, and 5,000 tables in other schemas) against the same setup of a database with none of
// them: its judge costs about as much per person and per object, not per pair, so the first stays
// within a few times the second. PostgreSQL runs need the server of scripts/test-session
// (pg_virtualenv); without it they are skipped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlQuery>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>

#include "BenchSupport.h"
#include "CloudDatabaseWorld.h"
#include "account/VaultIdentitySource.h"
#include "clouddb/CloudDatabaseFields.h"
#include "clouddb/CloudDatabaseSchema.h"
#include "cloudkit/CloudKitVaultAPI.h"
#include "otp/OTPAuthURI.h"
#include "runtime/Clock.h"
#include "storage/LocalVaultStore.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

using clouddbtest::CloudDatabaseWorld;
using clouddbtest::Driver;

constexpr std::size_t vaultCodes = 500;

void ensureApplication()
{
    BenchSupport::application();
}

// Runs the task on an event loop of its own, without the polling sleeps of the test runner.
template <class T>
QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* result, QEventLoop* loop)
{
    result->emplace(co_await task);
    loop->quit();
}

QCoro::Task<void> finishInto(QCoro::Task<void> task, bool* done, QEventLoop* loop)
{
    co_await task;
    *done = true;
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

void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    static_cast<void>(finishInto(std::move(task), &done, &loop));
    if (!done) {
        loop.exec();
    }
}

bool skipWithoutServer(benchmark::State& state, Driver driver)
{
    if (driver == Driver::postgresql && !clouddbtest::postgresAvailable()) {
        state.SkipWithError("no PostgreSQL server: run under scripts/test-session");
        return true;
    }
    return false;
}

// Three records of the sizes an approval commits, saved once.
struct ThreeRecords {
    explicit ThreeRecords(Driver driver)
        : world(driver)
        , cloud(world.open("alice"))
        , database(cloud->container(clouddbtest::containerIdentifier)->privateCloudDatabase())
    {
        run(cloud->container(clouddbtest::containerIdentifier)->userRecordName());
        run(database->saveZones({ clouddbtest::ownZone("vault") }));
        const std::pair<const char*, std::size_t> shapes[]
            = { { "snapshot", 4096 }, { "owner-share-state-v1", 1024 }, { "third", 256 } };
        std::vector<CloudKitRecord> made;
        for (const auto& [name, size] : shapes) {
            CloudKitRecord record = CloudKitRecord::make(
                "Bench", CloudKitRecordID { name, clouddbtest::ownZone("vault") });
            record.fields.insert_or_assign("revision", CloudKitValue(std::int64_t { 1 }));
            record.fields.insert_or_assign("payload", CloudKitValue(Bytes(size, 0x5a)));
            made.push_back(record);
        }
        records = savedAll(run(database->modifyRecords(made)));
    }

    std::vector<CloudKitRecord> savedAll(
        const std::map<CloudKitRecordID, CloudKitRecordResult>& results) const
    {
        std::vector<CloudKitRecord> saved;
        for (const auto& [id, result] : results) {
            saved.push_back(std::get<CloudKitRecord>(result));
        }
        return saved;
    }

    CloudDatabaseWorld world;
    std::unique_ptr<CloudDatabase> cloud;
    std::shared_ptr<CloudKitDatabase> database;
    std::vector<CloudKitRecord> records;
};

void atomicCommitOfThree(benchmark::State& state, Driver driver)
{
    ensureApplication();
    if (skipWithoutServer(state, driver)) {
        return;
    }
    ThreeRecords three(driver);
    for (auto _ : state) {
        for (CloudKitRecord& record : three.records) {
            record.fields.insert_or_assign(
                "revision", CloudKitValue(*record.number("revision") + 1));
        }
        three.records = three.savedAll(run(three.database->modifyRecords(three.records)));
    }
}

void bareTransactionOfThree(benchmark::State& state, Driver driver)
{
    ensureApplication();
    if (skipWithoutServer(state, driver)) {
        return;
    }
    ThreeRecords three(driver);
    QSqlDatabase connection;
    if (driver == Driver::postgresql) {
        connection = three.world.rawConnection("alice");
    } else {
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        connection.setDatabaseName(QString::fromStdString(three.world.person("alice").file));
        connection.open();
    }
    {
        QSqlQuery update(connection);
        update.prepare(QStringLiteral(
            "UPDATE ck_records SET change_tag = change_tag + 1, fields = ? WHERE container = ? "
            "AND owner = ? AND zone_name = ? AND record_name = ?"));
        const QString owner = driver == Driver::postgresql
            ? QString::fromStdString(three.world.person("alice").service)
            : QStringLiteral("alice");
        std::vector<QByteArray> payloads;
        // The same bytes the stand-in stores for each record.
        for (const CloudKitRecord& record : three.records) {
            const Bytes stored = CloudDatabaseFields::encode(record.fields);
            payloads.emplace_back(reinterpret_cast<const char*>(stored.data()),
                static_cast<qsizetype>(stored.size()));
        }
        for (auto _ : state) {
            connection.transaction();
            for (std::size_t index = 0; index < three.records.size(); ++index) {
                update.bindValue(0, payloads[index]);
                update.bindValue(1, QString::fromLatin1(clouddbtest::containerIdentifier));
                update.bindValue(2, owner);
                update.bindValue(3, QStringLiteral("vault"));
                update.bindValue(
                    4, QString::fromStdString(three.records[index].recordID.recordName));
                if (!update.exec() || update.numRowsAffected() != 1) {
                    state.SkipWithError("the bare update failed");
                    break;
                }
            }
            connection.commit();
        }
    }
    if (driver == Driver::sqlite) {
        connection.close();
        connection = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
}

class SignedInAccount : public VaultIdentitySource {
public:
    bool hasSession() const override { return true; }
    std::int64_t generation() const override { return 1; }
    QCoro::Task<CloudAccountSession> authorizedSession() override
    {
        co_return CloudAccountSession { "bench-account", "bench-token", {}, {} };
    }
};

VaultDocument withAdded(const std::string& name)
{
    VaultDocument document = BenchSupport::vaultOfLinks(vaultCodes, [](std::size_t number) {
        return BenchSupport::totpLink("Code" + std::to_string(number));
    }).document;
    document.add({ OTPAuthURI::parse(BenchSupport::totpLink(name)) });
    return document;
}

// The vault's 500 codes with one added on this computer, and with one added on the other.
const VaultDocument& localDocument()
{
    static const VaultDocument document = withAdded("AddedHere");
    return document;
}

const VaultDocument& remoteDocument()
{
    static const VaultDocument document = withAdded("AddedThere");
    return document;
}

const Bytes& benchSeed()
{
    static const Bytes seed(32, 0x42);
    return seed;
}

void syncThroughICloudBaseline500(benchmark::State& state)
{
    const VaultCrypto crypto(benchSeed(), VaultDestination::cloudKit);
    const Bytes remote = crypto.seal(remoteDocument(), 1);
    for (auto _ : state) {
        const VaultDocument merged = localDocument().merging(crypto.open(remote, 1));
        benchmark::DoNotOptimize(crypto.seal(merged, 2));
    }
}

// A remote that answers at once from memory: the engine's own share of a sync.
class MemoryRemote : public VaultRemote {
public:
    bool requiresAccount() const override { return true; }
    QCoro::Task<std::optional<std::string>> providerAccountID() override
    {
        co_return std::optional<std::string>("bench-user");
    }
    QCoro::Task<std::optional<VaultSnapshot>> fetch(std::string, VaultRemoteAccess) override
    {
        co_return std::optional<VaultSnapshot>(snapshot);
    }
    QCoro::Task<std::uint64_t> save(
        Bytes ciphertext, std::uint64_t expected, std::string, VaultRemoteAccess) override
    {
        snapshot = VaultSnapshot { expected + 1, std::move(ciphertext) };
        co_return expected + 1;
    }

    std::optional<VaultSnapshot> snapshot;
};

// One sync of the 500-code vault after each computer added a code, through the remote;
// place puts the other computer's snapshot of that revision there.
void syncAfterAnotherComputer(benchmark::State& state, std::shared_ptr<VaultRemote> remote,
    const std::string& user, const std::function<void(std::uint64_t)>& place)
{
    VaultFixtures::TemporaryFolder folder;
    VaultFixtures::FakeKeychain keys;
    const Uuid id = Uuid::random();
    LocalVaultStore store(EncryptedVaultFile(keys.keychain, folder.path(),
        "vault-" + id.text() + ".bin", "bench-" + id.text(), "io.example/b/" + id.text()));
    LocalVault local;
    local.document = localDocument();
    local.storedDestination = VaultDestination::cloudKit;
    local.recoverySeed = benchSeed();
    local.cloudUID = "bench-account";
    local.providerAccountID = user;
    SignedInAccount account;
    store.save(local);
    AuthenticatorVault vault(VaultSummary { id, "Bench" }, store,
        { { VaultDestination::cloudKit, std::move(remote) } }, {}, account, nullptr,
        Clock::system());
    vault.cancelPendingSync();

    std::uint64_t revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The other computer saves the next revision.
        revision += 1;
        place(revision);
        local.lastRevision = revision - 1;
        store.save(local);
        vault.reload();
        vault.cancelPendingSync();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        runToEnd(vault.sync());
        if (vault.local().lastRevision != revision + 1 || vault.codes().size() != vaultCodes + 2) {
            state.SkipWithError("the sync did not adopt the other computer's code");
            break;
        }
        revision += 1;
    }
}

void syncInMemory500(benchmark::State& state)
{
    ensureApplication();
    const VaultCrypto crypto(benchSeed(), VaultDestination::cloudKit);
    auto remote = std::make_shared<MemoryRemote>();
    syncAfterAnotherComputer(state, remote, "bench-user", [&](std::uint64_t revision) {
        remote->snapshot = VaultSnapshot { revision, crypto.seal(remoteDocument(), revision) };
    });
}

void syncThroughICloud500(benchmark::State& state)
{
    ensureApplication();
    CloudDatabaseWorld world(Driver::sqlite);
    auto cloud = std::shared_ptr<CloudDatabase>(world.open("alice"));
    auto client = std::make_shared<CloudKitVaultAPI>(clouddbtest::containerIdentifier, cloud);
    const std::string user = run(client->providerAccountID()).value_or("");
    const VaultCrypto crypto(benchSeed(), VaultDestination::cloudKit);
    const VaultRemoteAccess access { "bench-account", {}, user };
    const auto owner = client->withOwnerSeed(benchSeed());
    syncAfterAnotherComputer(state, client, user, [&](std::uint64_t revision) {
        run(owner->save(
            crypto.seal(remoteDocument(), revision), revision - 1, crypto.token(), access));
    });
}

// Persons, functions and tables of a database as an organisation has it, made once; the roles are
// the server's and go with the crowd.
class Crowd {
public:
    explicit Crowd(CloudDatabaseWorld& world)
        : m_world(world)
        , m_prefix(world.databaseName() + "_")
    {
        const std::string person(CloudDatabaseSchema::personRole);
        const std::string plain = m_prefix + "plain";
        m_world.administer("CREATE ROLE " + plain + " NOLOGIN;\n"
            + "SELECT format('CREATE ROLE %I LOGIN IN ROLE " + person + "', '" + m_prefix
            + "p' || g) FROM generate_series(1, 1000) g \\gexec\n"
            + "CREATE SCHEMA crowd;\nGRANT CREATE, USAGE ON SCHEMA crowd TO " + plain + ";\n"
            + "SELECT format('CREATE FUNCTION crowd.s%s() RETURNS int LANGUAGE sql SECURITY "
              "DEFINER AS ''SELECT 1''', g) FROM generate_series(1, 1000) g \\gexec\n"
            + "SET ROLE " + plain + ";\n"
            + "SELECT format('CREATE FUNCTION crowd.p%s() RETURNS int LANGUAGE sql SECURITY "
              "DEFINER AS ''SELECT 1''', g) FROM generate_series(1, 1000) g \\gexec\n"
              "RESET ROLE;\n"
              "SELECT format('CREATE SCHEMA crowd%s', g) FROM generate_series(1, 50) g \\gexec\n"
              "SELECT format('CREATE TABLE crowd%s.t%s (id int PRIMARY KEY, note text)', "
              "g % 50 + 1, g) FROM generate_series(1, 5000) g \\gexec\n");
    }
    ~Crowd()
    {
        m_world.administer("DROP SCHEMA crowd CASCADE;\n"
                           "SELECT format('DROP ROLE %I', '"
            + m_prefix + "p' || g) FROM generate_series(1, 1000) g \\gexec\nDROP ROLE " + m_prefix
            + "plain;\n");
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

private:
    CloudDatabaseWorld& m_world;
    std::string m_prefix;
};

// The setup run again over its own database, in a transaction that is rolled back: the same work
// each time, refused or not.
void setupOfDatabase(benchmark::State& state, bool crowded)
{
    ensureApplication();
    if (skipWithoutServer(state, Driver::postgresql)) {
        return;
    }
    CloudDatabaseWorld world(Driver::postgresql);
    std::optional<Crowd> crowd;
    if (crowded) {
        crowd.emplace(world);
    }
    const std::string text
        = "BEGIN;\n" + CloudDatabaseSchema::postgresqlSetupStatement() + "ROLLBACK;\n";
    for (auto _ : state) {
        const clouddbtest::PsqlOutcome outcome = world.pipeIntoPsql(text, {});
        // The superuser's functions stop the crowded setup; the other passes.
        const bool refused
            = outcome.output.find("a superuser, by running function crowd.s") != std::string::npos;
        if (refused != crowded || (!crowded && outcome.exitCode != 0)) {
            state.SkipWithError(("the setup ended otherwise: " + outcome.output).c_str());
            break;
        }
    }
}
} // namespace

BENCHMARK_CAPTURE(bareTransactionOfThree, SQLite, Driver::sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(atomicCommitOfThree, SQLite, Driver::sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bareTransactionOfThree, PostgreSQL, Driver::postgresql)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(atomicCommitOfThree, PostgreSQL, Driver::postgresql)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(syncThroughICloudBaseline500)->Unit(benchmark::kMillisecond);
BENCHMARK(syncInMemory500)->Unit(benchmark::kMillisecond);
BENCHMARK(syncThroughICloud500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(setupOfDatabase, Baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(setupOfDatabase, Crowded, true)->Unit(benchmark::kMillisecond);

} // namespace tallykeep
